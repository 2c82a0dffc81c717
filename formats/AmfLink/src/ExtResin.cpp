/*
 * Sets resin colour channels, ignoring an index outside 0 to 2.
 */
#include "AmfLink/ExtResin.h"

CExtResin::~CExtResin() = default;

void CExtResin::SetResinColorVal(int index, double value) {
    if (index >= 0 && index < 3)
        m_dColorVal[index] = value;
}
