// The process entry of a framework program whose static initializer created `app`.
#include "app/AppBase.h"

int main() { return runOnSystemBackend(); }
