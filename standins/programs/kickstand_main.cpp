// Stand-in for Kickstand, the restart helper: it records how it was started
// (record.h) and ends; what it would do with a launcher patch lies outside
// the system.
#include "record.h"

int main(int argc, char** argv) {
    RecordStart("Kickstand", argc, argv);
    return 0;
}
