// The program's entry point: the framework runs the application object.
#include "platform/framework/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
