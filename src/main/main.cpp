// The process entry of the released program.
#include "config/embedded_assets.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  return mendrel::startup::run(argc, argv, mendrel::config::embedded_asset_table());
}
