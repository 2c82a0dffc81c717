/*
 * Hands the command line to the designer; its result becomes the exit code.
 */
#include "ZMdesignUi/DesignerProgram.h"

int main(int argc, char** argv) {
    return zmd::RunDesignerProgram(argc, argv);
}
