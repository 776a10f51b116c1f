// CTrueColorToolBar: a toolbar whose button images come from 24-bit colour images (one
// image resource holding all buttons side by side, cut at the button width), with the
// transparent colour taken from the image itself: its bottom-left pixel (the first stored
// pixel of a bottom-up bitmap). Normal, hot and disabled lists. UI thread only.
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/toolbar.h>

namespace controls {

// Cuts `strip` into strip width / buttonWidth images (the rest dropped), each as high as
// the strip, with the key colour (bottom-left pixel) as mask. Empty for an invalid strip
// or a button width below 1. `key` receives the key colour.
std::vector<wxImage> SliceColorStrip(const wxImage& strip, int buttonWidth, wxColour* key = nullptr);

} // namespace controls

class CTrueColorToolBar : public wxToolBar {
public:
    struct stDropDownInfo {
        int buttonId = 0;
        unsigned menuId = 0;
        wxWindow* parent = nullptr;
    };
    // The three lists, as the messages that set them were named.
    enum ImageList { NormalImages = 0, HotImages = 1, DisabledImages = 2 };

    CTrueColorToolBar();
    CTrueColorToolBar(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxTB_HORIZONTAL | wxTB_FLAT);
    ~CTrueColorToolBar() override;

    // Loads the normal list, then the hot one (id not 0), then the disabled one (id not 0),
    // and gives the images to the tools in order (separators take none). False at the first
    // list that fails; lists set before it stay.
    bool LoadColorImages(int buttonWidth, unsigned normalBitmap, unsigned hotBitmap = 0, unsigned disabledBitmap = 0);
    // One list from image resource `bitmapId` (resources/images/<id>.png or .bmp).
    bool LoadColorImageList(ImageList which, unsigned bitmapId, int buttonWidth);
    // The same from an image already loaded.
    bool SetColorImageList(ImageList which, const wxImage& strip, int buttonWidth);
    const std::vector<wxBitmap>& GetColorImages(ImageList which) const { return lists_[which]; }

    // Turns the button into a drop-down button; the drop-down shows nothing. Returns the index
    // of its record.
    int AddMenuButton(wxWindow* parent, int buttonId, unsigned menuId);
    const std::vector<stDropDownInfo>& GetDropDowns() const { return dropDowns_; }

private:
    void ApplyImages();
    void OnDropDown(wxCommandEvent& event);

    bool dropDownArrows_ = false;
    std::vector<stDropDownInfo> dropDowns_;
    std::vector<wxBitmap> lists_[3];
};
