// The menus of the menu files (resources/menus/<id>.xrc): each file is read once into the
// toolkit's resource system. UI thread.
#pragma once

class wxMenu;
class wxMenuBar;

namespace console {

// The menu bar of menu `id` (MenuIds.h), or null when its file is missing.
wxMenuBar* LoadMenuBarResource(int id);
// The first popup of menu `id` (the tray menus), or null; the caller owns it.
wxMenu* LoadMenuResource(int id);

} // namespace console
