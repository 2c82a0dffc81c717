#pragma once
// The fixture of the tests that slice through the slicer's entry points: the
// process state put back before and after each test, the entry gates of the
// processor count, and a fresh folder for the model files.
#include "EntryGate.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"

#include <gtest/gtest.h>

class FreshSlicerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessStateForTests();
        ResetEntryGatesForTests(0);
    }
    void TearDown() override { ResetProcessStateForTests(); }
    fixtures::TempDir m_Dir;
};
