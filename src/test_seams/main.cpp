// The process entry of the test-seam program: the released program, with the outside
// services' endpoints replaced by loopback stand-ins before anything starts.
#include <iostream>

#include "config/embedded_assets.h"
#include "main/startup.h"
#include "test_seams/endpoints_file.h"

int main(int argc, char** argv) {
  if (auto applied = mendrel::test_seams::apply_endpoints_from_environment(); !applied) {
    std::cerr << applied.error() << std::endl;
    return 2;
  }
  return mendrel::startup::run(argc, argv, mendrel::config::embedded_asset_table());
}
