// The export the toolkit looks up in each reader plug-in.
#include "QCModelFileSLC.h"

extern "C" __attribute__((visibility("default"))) QCModelFilePluginAPI* GetQCModelFileAPI() {
    return new QCModelFileSLC;
}
