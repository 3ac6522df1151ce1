// Owning handles for GLib and GObject references: the release function is part
// of the type, so every exit path gives the reference back.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace mendrel::base {

template <auto Release>
struct GlibRelease {
  template <class T>
  void operator()(T* value) const {
    Release(value);
  }
};

template <class T, auto Release>
using GlibHandle = std::unique_ptr<T, GlibRelease<Release>>;

// A GObject (or a subclass) released with g_object_unref.
template <class T>
using ObjectHandle = GlibHandle<T, g_object_unref>;
// A string GLib allocated, released with g_free.
using TextHandle = GlibHandle<gchar, g_free>;
// A NULL-terminated array of strings, released with g_strfreev.
using StrvHandle = GlibHandle<gchar*, g_strfreev>;
using ErrorHandle = GlibHandle<GError, g_error_free>;
using VariantHandle = GlibHandle<GVariant, g_variant_unref>;
using BytesHandle = GlibHandle<GBytes, g_bytes_unref>;

// The error's message, or the fallback when there is no error; the error is released.
inline std::string take_error_message(GError* error, const char* fallback) {
  const ErrorHandle owned(error);
  return owned != nullptr && owned->message != nullptr ? owned->message : fallback;
}

}  // namespace mendrel::base
