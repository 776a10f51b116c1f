#include "console/ui/MenuResources.h"

#include <memory>
#include <set>
#include <string>

#include <wx/filefn.h>
#include <wx/menu.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "console/ui/ids/CommandIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThread.h"

namespace console {
namespace {

// Read as a document, so that the file is not looked at again.
bool LoadMenuFile(int id)
{
    platform::ui::AssertUiThread();
    static std::set<int> loaded;
    if (loaded.count(id))
        return true;
    auto* xrc = wxXmlResource::Get();
    static bool handlers = false;
    if (!handlers) {
        xrc->InitAllHandlers();
        handlers = true;
    }
    const wxString path = wxString::FromUTF8(platform::ui::ResourcePath("menus/" + std::to_string(id) + ".xrc"));
    auto document = std::make_unique<wxXmlDocument>();
    if (!wxFileExists(path) || !document->Load(path, "UTF-8") || !document->GetRoot())
        return false;
    // LoadDocument takes over the document, hence release().
    if (!xrc->LoadDocument(document.release(), path))
        return false;
    // Recorded only after success, so a missing or malformed file is tried again at the next
    // request.
    loaded.insert(id);
    return true;
}

} // namespace

int CommandWxId(int command)
{
    // Command 100 is looked up under the name "ID_100".
    return wxXmlResource::GetXRCID(wxString::Format("ID_%d", command));
}

wxMenuBar* LoadMenuBarResource(int id)
{
    if (!LoadMenuFile(id))
        return nullptr;
    return wxXmlResource::Get()->LoadMenuBar(nullptr, wxString::Format("IDR_%d", id));
}

wxMenu* LoadMenuResource(int id)
{
    if (!LoadMenuFile(id))
        return nullptr;
    return wxXmlResource::Get()->LoadMenu(wxString::Format("IDR_%d", id));
}

} // namespace console
