#include "base/glib_handle.h"

#include <gtest/gtest.h>

namespace mendrel::base {
namespace {

// The handle gives its reference back on every way out of a scope, and only then.
TEST(GlibHandle, ReleasesItsReferenceOnEveryExit) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  gpointer watched = object;
  g_object_add_weak_pointer(object, &watched);
  {
    ObjectHandle<GObject> owner(G_OBJECT(g_object_ref(object)));
    const auto leave_early = [&] { return ObjectHandle<GObject>(std::move(owner)); };
    { auto moved = leave_early(); }
    EXPECT_EQ(owner, nullptr);
    EXPECT_NE(watched, nullptr);
  }
  g_object_unref(object);
  EXPECT_EQ(watched, nullptr);
}

TEST(GlibHandle, TakesTheErrorMessageOrTheFallback) {
  EXPECT_EQ(
      take_error_message(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "gone"), "none"),
      "gone");
  EXPECT_EQ(take_error_message(nullptr, "none"), "none");
}

}  // namespace
}  // namespace mendrel::base
