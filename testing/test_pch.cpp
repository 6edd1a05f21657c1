// The carrier of the test executables' precompiled GoogleTest headers (testing/CMakeLists.txt).
int main() { return 0; }
