/*
 * Runs WebMain on the process's own arguments, stdout and stderr, and exits with its status.
 */
#include <cstdio>

#include "web/web_main.h"

int main(int argc, char** argv) { return vantor::web::WebMain(argc, argv, stdout, stderr); }
