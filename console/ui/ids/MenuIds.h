// The main window's menus (resources/menus/<id>.xrc), one of each in either language.
// Their items carry the commands of CommandIds.h.
#pragma once

namespace console::ids::menus {

constexpr int kMenuBarChinese = 130;
constexpr int kMenuBarEnglish = 162;
constexpr int kTrayMenuChinese = 159;
constexpr int kTrayMenuEnglish = 163;

} // namespace console::ids::menus
