/*
 * Passes the command line on and returns its exit status.
 */
#include "tf_expand_main.h"

int main(int argc, char** argv) { return tf_expand_main(argc, argv); }
