// A shared library for the dynamic-library tests: two plain C exports and one
// data item.
extern "C" {
__attribute__((visibility("default"))) int PyxTestAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) const char* PyxTestName() { return "pyx test library"; }
__attribute__((visibility("default"))) int PyxTestValue = 42;
}
