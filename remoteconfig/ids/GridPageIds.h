// The controls of the three property-grid pages. Their templates differ only in their
// sizes: each holds the grid's place and its three in-place editors, hidden.
#pragma once

namespace remoteconfig::ids::grid {

constexpr int kIoInputTemplate = 148;
constexpr int kIoOutputTemplate = 149;
constexpr int kAdcTemplate = 150;

enum ControlId : int {
    IdChoiceEditor = 1008,   // combo box with an edit field
    IdGrid = 1011,           // the place the grid takes
    IdNumberEditor = 1012,   // digits only on the digital-input and output pages
    IdTextEditor = 1017,
};

} // namespace remoteconfig::ids::grid
