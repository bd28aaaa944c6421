// The example program: its one application object, created before main runs.
#include "examples/ExampleApp.h"

namespace {

const bool created = (app = new ExampleApp, true);

}  // namespace
