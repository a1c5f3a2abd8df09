/*
 * The exit status is filter_main's result, 0 or 1.
 */
#include "run/entry.hpp"

int main() { return brelmo::filter_main(); }
