// The files the plan cuts, in the order it cuts them: what the plan, the
// writing of files, the record and its verification all name.
#pragma once

constexpr int kPlanFiles = 5;
constexpr const char* kPlanFileNames[kPlanFiles] = {"DRIVER", "MUS00", "MUS01",
                                                    "1A00", "GAME"};
