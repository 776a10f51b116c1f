// Helper of the engine fuzzers: a display that checks the rows it is given and keeps
// nothing, so that a long run does not grow.
#pragma once

#include "protocol/Display.h"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

class FuzzDisplay : public protocol::NullDisplay {
public:
    void Handle(protocol::DisplayCall call) override
    {
        if (const auto* c = std::get_if<protocol::ListRowCall>(&call))
            if (c->row.empty() || c->clearAtRows < 0)
                std::abort();
    }
};
