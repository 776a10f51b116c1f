#include "controls/TrueColorToolBar.h"

#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

namespace controls {

std::vector<wxImage> SliceColorStrip(const wxImage& strip, int buttonWidth, wxColour* key)
{
    std::vector<wxImage> images;
    if (!strip.IsOk() || buttonWidth < 1)
        return images;
    const int height = strip.GetHeight();
    // The first stored pixel of a bottom-up bitmap: the bottom-left one.
    const unsigned char r = strip.GetRed(0, height - 1), g = strip.GetGreen(0, height - 1),
                        b = strip.GetBlue(0, height - 1);
    // Left untouched by the early return above, but set even when the strip is narrower than one
    // button and no image results.
    if (key)
        *key = wxColour(r, g, b);
    // Whole buttons only: a strip 100 wide cut at 16 gives 6 images and the last 4 columns are
    // lost.
    const int count = strip.GetWidth() / buttonWidth;
    for (int i = 0; i < count; ++i) {
        wxImage image = strip.GetSubImage(wxRect(i * buttonWidth, 0, buttonWidth, height));
        // With alpha gone, the mask alone decides what is transparent. Every slice uses the
        // strip's one key, whatever its own corner holds.
        if (image.HasAlpha())
            image.ClearAlpha();
        image.SetMaskColour(r, g, b);
        images.push_back(image);
    }
    return images;
}

} // namespace controls

CTrueColorToolBar::CTrueColorToolBar() { Bind(wxEVT_TOOL_DROPDOWN, &CTrueColorToolBar::OnDropDown, this); }

CTrueColorToolBar::CTrueColorToolBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxToolBar(parent, id, pos, size, style)
{
    Bind(wxEVT_TOOL_DROPDOWN, &CTrueColorToolBar::OnDropDown, this);
}

CTrueColorToolBar::~CTrueColorToolBar() = default;

bool CTrueColorToolBar::LoadColorImages(int buttonWidth, unsigned normalBitmap, unsigned hotBitmap, unsigned disabledBitmap)
{
    platform::ui::AssertUiThread();
    if (!LoadColorImageList(NormalImages, normalBitmap, buttonWidth))
        return false;
    if (hotBitmap != 0 && !LoadColorImageList(HotImages, hotBitmap, buttonWidth))
        return false;
    if (disabledBitmap != 0 && !LoadColorImageList(DisabledImages, disabledBitmap, buttonWidth))
        return false;
    return true;
}

bool CTrueColorToolBar::LoadColorImageList(ImageList which, unsigned bitmapId, int buttonWidth)
{
    platform::ui::AssertUiThread();
    return SetColorImageList(which, platform::ui::LoadResImage(bitmapId), buttonWidth);
}

bool CTrueColorToolBar::SetColorImageList(ImageList which, const wxImage& strip, int buttonWidth)
{
    platform::ui::AssertUiThread();
    const auto images = controls::SliceColorStrip(strip, buttonWidth);
    if (images.empty())
        return false;
    std::vector<wxBitmap> bitmaps;
    for (const auto& image : images)
        bitmaps.emplace_back(image);
    lists_[which] = std::move(bitmaps);
    ApplyImages();
    return true;
}

void CTrueColorToolBar::ApplyImages()
{
    if (!GetParent())
        return;
    // Image k goes to the k-th button; separators and controls take none. The platform's
    // toolbar has no image for the button under the mouse, so the hot list is kept only.
    size_t k = 0;
    // For button, separator, button, positions 0 and 2 take images 0 and 1. Buttons beyond the end
    // of a list keep the bitmap they had.
    for (size_t pos = 0; pos < GetToolsCount(); ++pos) {
        const wxToolBarToolBase* tool = GetToolByPos(static_cast<int>(pos));
        if (!tool || !tool->IsButton())
            continue;
        if (k < lists_[NormalImages].size())
            SetToolNormalBitmap(tool->GetId(), lists_[NormalImages][k]);
        if (k < lists_[DisabledImages].size())
            SetToolDisabledBitmap(tool->GetId(), lists_[DisabledImages][k]);
        ++k;
    }
    if (!lists_[NormalImages].empty())
        SetToolBitmapSize(lists_[NormalImages][0].GetSize());
    Realize();
}

int CTrueColorToolBar::AddMenuButton(wxWindow* parent, int buttonId, unsigned menuId)
{
    platform::ui::AssertUiThread();
    dropDownArrows_ = true;
    if (wxToolBarToolBase* tool = FindById(buttonId)) {
        tool->SetDropdownMenu(nullptr);
        // The button becomes a drop-down button once the toolbar is realised again.
        const int pos = GetToolPos(buttonId);
        wxToolBarToolBase* removed = RemoveTool(buttonId);
        if (removed) {
            InsertTool(pos, buttonId, removed->GetLabel(), removed->GetNormalBitmap(), removed->GetDisabledBitmap(),
                       wxITEM_DROPDOWN, removed->GetShortHelp(), removed->GetLongHelp());
            delete removed;
            Realize();
        }
    }
    dropDowns_.push_back({buttonId, menuId, parent});
    return static_cast<int>(dropDowns_.size()) - 1;
}

void CTrueColorToolBar::OnDropDown(wxCommandEvent& event)
{
    // No menu is shown for the drop-down arrows.
    (void)event;
}
