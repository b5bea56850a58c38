#include "gui/Startup.h"

int main(int argc, char** argv) {
    return lucivolt::runLucivolt(argc, argv);
}
