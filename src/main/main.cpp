/*
 * Program entry: passes the arguments on to app_main, which never returns.
 */
#include "main/app_main.hpp"

int main(int argc, char** argv) { velkamo::app_main(argc, argv); }
