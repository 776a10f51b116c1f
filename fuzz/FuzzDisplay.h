// Helper of the engine fuzzers: a display that checks the rows it is given and keeps
// nothing, so that a long run does not grow.
#pragma once

#include "protocol/Display.h"

#include <cstdlib>
#include <string>
#include <vector>

class FuzzDisplay : public protocol::NullDisplay {
public:
    void AppendListRow(protocol::ReportList, std::vector<std::string> row, int clearAtRows) override
    {
        if (row.empty() || clearAtRows < 0)
            std::abort();
    }
};
