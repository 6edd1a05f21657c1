/*
 * Passes the command line to Run and exits with its result.
 */
#include "Lumen/Lumenhost/LumenhostMain.h"

int main(int argc, char** argv) { return lmhost::Run(argc, argv); }
