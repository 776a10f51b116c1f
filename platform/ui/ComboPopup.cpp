/*
 * Works on the GTK widget under a wxWidgets combo box, to restyle its drop-down and to read its
 * texts straight from the tree model. Where the widget is no GtkComboBox, the restyling is skipped
 * and the reading goes through wxComboBox.
 */
#include "platform/ui/ComboPopup.h"

#include <gtk/gtk.h>
#include <wx/combobox.h>

namespace platform::ui {

void UseListPopup(wxComboBox* combo)
{
    if (!combo)
        return;
    GtkWidget* widget = combo->GetHandle();
    if (!widget || !GTK_IS_COMBO_BOX(widget) || g_object_get_data(G_OBJECT(widget), "tessaly-list-popup"))
        return;
    // Parsed once, on the first call that gets here, and shared by the boxes for the program's
    // life.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, "combobox { -GtkComboBox-appears-as-list: 1; }", -1, nullptr);
        return p;
    }();
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(widget), "tessaly-list-popup", GINT_TO_POINTER(1));
}

std::vector<wxString> ComboEntries(wxComboBox* combo)
{
    std::vector<wxString> out;
    GtkWidget* widget = combo ? combo->GetHandle() : nullptr;
    if (!widget || !GTK_IS_COMBO_BOX(widget)) {
        for (unsigned i = 0; combo && i < combo->GetCount(); ++i)
            out.push_back(combo->GetString(i));
        return out;
    }
    GtkComboBox* box = GTK_COMBO_BOX(widget);
    GtkTreeModel* model = gtk_combo_box_get_model(box);
    if (!model)
        return out;
    const int column = gtk_combo_box_get_has_entry(box) ? gtk_combo_box_get_entry_text_column(box) : 0;
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, column, &text, -1);
        out.push_back(wxString::FromUTF8(text ? text : ""));
        // gtk_tree_model_get returned a copy, so it is freed per row; a null text became an empty
        // entry, which keeps indexes equal to row numbers.
        g_free(text);
    }
    return out;
}

} // namespace platform::ui
