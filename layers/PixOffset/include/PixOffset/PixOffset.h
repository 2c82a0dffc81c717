#pragma once
// The digital offset and random vacancies of layer bitmaps, and BMP files.
#include "PixOffset/BitmapFile.h"
#include "PixOffset/PixOffJob.h"
#include "PixOffset/PixOffLut.h"
#include "PixOffset/PixOffsetModel.h"
#include "PixOffset/VacancyJob.h"
#include "PixOffset/VacancyModel.h"
