/*
 * Turns an engine message number into its English text by searching a table built into the
 * program. The table is constant and the lookup takes no lock, so several threads may call it at
 * once, and a returned pointer stays valid as long as the library is loaded. Nothing is filled in
 * here: texts with printf conversions go out as raw formats, and the caller supplies the
 * arguments.
 */
#include "ErrorTexts.h"

namespace {

// One row of the table. It is an aggregate without constructors, so the braces in kMessages fill
// it at compile time by position, number first.
struct Entry {
    int id;
    // Points to a string literal, so it must not be freed. Where it holds conversions, their order
    // and types are a contract with the caller: 409 takes two strings, 426 an int and then a
    // double, 58126 a string, a double and an unsigned int.
    const char* text;
};

// Numbers must be unique, as a second row with the same number would not be reached. Row order
// does not change the result, and gaps such as 403 are allowed. Some rows are pieces of a sentence
// whose outer blanks count: 58115 has one on both sides, 430 ends in one.
constexpr Entry kMessages[] = {
    {402, "Some models are outside tray limits. Please reposition!"},
    {407, "This tray was prepared for printing in a mode that is not supported by the selected "
          "material(s).\r\nEither change the printing mode, or use the Material Replacement "
          "Wizard to change the material(s)."},
    {408, "You should change Resin to build this tray!"},
    {409, "This tray was prepared for building with \r\nModel Resin %s, while current resin is "
          "%s.\r\nDo you want to build this tray using current resin ?"},
    {410, "Change Resin and press restart"},
    {411, "This tray was prepared for building with a different Model Resin. \r\nSome models are "
          "outside tray limits.\r\nPlease reposition your job for current resin."},
    {412, "This tray was prepared for building with a different Model Resin. \r\nCollision of "
          "objects was detected!\r\nDo you want to start job anyway?"},
    {413, "Unclosed contours are detected \r\nDo you want to start job anyway?"},
    {414, "Inverted normals are found!\r\nDo you want to start job anyway?"},
    {415, "Preprocessing..."},
    {416, "Connecting to Printer..."},
    {417, "Error while preprocessing"},
    {419, "This Workstation was configured for DEMO use only!\n\r\n\rDo you want to connect to "
          "3D Printer ?"},
    {420, "Failed to connect to 3D Printer"},
    {421, "TCP/IP Error while sending slice package"},
    {423, "Not Paused: Connection Error!"},
    {425, "Failed to create package for 'carpet': Stopped"},
    {426, "Slice #: %d on height: %f is empty: Stopped"},
    {427, "Failed to create package for slice #: %d on height: %f: Stopped"},
    {428, "Query for next slice not yet received!\n\rWait?"},
    {429, "Waste"},
    {430, "is due to empty in "},
    {431, "is due to be full in "},
    {432, "Resin"},
    {433, "Waste container"},
    {434, "%d gram"},
    {435, "%sThere is less than %s empty space in the Waste container!"},
    {436, "%sThere is less than %s resin in %s%s%s Tank%s!"},
    {437, "Model Tank weight is %d g\r\nSupport Tank weight is %d g"},
    {439, "\r\nModel2 Tank weight is %d g\r\n"},
    {440, "Stopped by Embedded!"},
    {441, "Failed to get Slice!"},
    {442, "Can't open log file %s.\n\rThe cause: %s"},
    {443, "Can't open debug log file %s The cause - %s"},
    {452, "Can't receive data from machine. Previous or default settings will be used."},
    {456, "\n\rReminder:  %s"},
    {457, "Memory allocation error in CreateSlicePackage function"},
    {458, "Error while reading STL...\n\rJob will be stopped!"},
    {460, "The tray is lower than carpet"},
    {461, "Failed to start model!"},
    {466, "Connection Error: %d was received instead of SOH (Start of header)"},
    {467, "Failed to process model "},
    {485, "This version of Varno Studio does not support the printer you are trying to connect "
          "to.\r\nYou can use Varno Studio in Demo mode, without connecting to a printer."},
    {486, "This version of Varno Studio is not compatible with the printer software.\r\n\r\n-"
          "Uninstall Varno Studio, and install a compatible version.\r\nor\r\n-Contact your "
          "Varno service provider about upgrading the printer software.\r\n\r\rYou can use "
          "this version of Varno Studio in off-line mode."},
    {507, "This job cannot be printed.\r\nPossible issues:\r\n\u2022 High Quality and High Speed "
          "modes cannot be used when printing with multiple materials.\r\n\u2022 The materials "
          "selected are not loaded in the printer.\r\nSolution: Run the Materials Replacement "
          "Wizard and change the printing materials.\r\nRestart this job."},
    {508, "This job cannot be printed.\r\nPossible issues:\r\n\u2022 High Quality and High Speed "
          "modes cannot be used when printing with multiple materials.\r\nSolution: Edit this "
          "job, select a single material or change modes and/or run the Materials Replacement "
          "Wizard and change the printing materials.\r\nRestart this job."},
    {57347, "%s%s%s%s cartridge will empty %sat about %s..."},
    {57349, "Waste will be full %sat about %s..."},
    {58114, "Model"},
    {58115, " and "},
    {58116, "Support"},
    {58119, "over"},
    {58120, "%d hour%s "},
    {58121, "%d minute%s"},
    {58123, "Failed to insert model "},
    {58124, "Preprocessing was cancelled"},
    {58125, "Failed to slice model: %s, on Height h=%f"},
    {58126, "Failed to slice model: %s, on Height h=%f, (exception code=%x)"},
    {58127, "Error: Lock function failed while waiting for GetSlice, errorCode %d"},
    {58128, "Error: Slice creation process is too slow! Stop..."},
    {58129, "Failed to assemble tray bitmaps, h=%f\r\n(%s)"},
    {58130, "Overlap of images was detected"},
    {61452, "'Wait' timeout expired: %s\n\r"},
    {61453, "'Acknowledge' timeout expired%s\r\n"},
    {61461, "Overlap of images was detected.\r\n Do you want to merge images and continue? "},
    {61462, "Windows sockets initialization failed."},
};

} // namespace

// Callers get the table's own pointer, not a copy. The text can hold percent signs, so use it as a
// format only together with the arguments it names.
const char* EngineMessage(int id) {
    // Stops at the first match: 408 is found in the third row, while 403 runs through the whole
    // table.
    for (const Entry& e : kMessages)
        if (e.id == id)
            return e.text;
    // Not null, so the result can go straight into a std::string. No row has an empty text, so an
    // empty result means an unknown number.
    return "";
}
