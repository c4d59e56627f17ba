/*
 * Hands control to kestrine::run and returns its result as the exit status.
 */
#include "app/run.hpp"

int main() { return kestrine::run(); }
