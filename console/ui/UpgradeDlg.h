// CUpgradeDlg: the firmware-upgrade dialog (template 156, ids in ids/UpgradeDlgIds.h), and
// CPasswordDlg, its password prompt (template 158, ids in ids/PasswordDlgIds.h). The dialog tells one device where to fetch which firmware, after
// the upgrade password was typed, and asks a device for its running version; the
// device's answers and the transfer's progress reach its log through the main window's
// routing while it is open. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "protocol/Display.h"

namespace console {

class CPasswordDlg : public wxDialog {
public:
    bool Create(wxWindow* parent);
    // The typed password, set by OK (the edit is emptied then). The caller wipes it.
    std::string passwordText;

private:
    friend struct UpgradeDlgTestAccess;
    void OnInitDialog();

    wxTextCtrl* passwordEdit = nullptr;
};

class CUpgradeDlg : public wxDialog {
public:
    // The log restarts with the new text once it reaches this many characters.
    static constexpr size_t kLogRestart = 30000;

    // The device the dialog works for; no check here. Its answers alone reach the dialog
    // (none when the text is not 8 hexadecimal characters). Called before Create.
    void SetDeviceId(const std::string& id)
    {
        deviceIdText = id;
        OpenDevice.Name(id);
    }
    // Loads the template and runs the start-up; false when the template is incomplete.
    bool Create(wxWindow* parent);

    // The receive thread's display calls, carried out here on the UI thread (GBK texts).
    void AppendLog(const std::string& text);
    void SetVersionText(const std::string& text);

    // The buttons "Setup And Upgrade" and "Query Version".
    void OnSetupAndUpgrade();
    void OnQueryVersion();

    // The caret after the log's last character, the focus in the log.
    void ScrollLogToEnd();

    // 1 while the dialog runs from the main window's command; read by the receive thread.
    std::atomic<uint8_t>& OpenFlag = protocol::UpgradeOpenFlag;
    // The device whose answers reach the dialog while OpenFlag is set; named by SetDeviceId.
    protocol::DialogDevice& OpenDevice = protocol::UpgradeDevice;

private:
    friend struct UpgradeDlgTestAccess;
    void OnInitDialog();

    std::string deviceIdText;
    std::string logText;                     // GBK
    wxTextCtrl* serverIpCtrl = nullptr;      // digits and dots only
    wxChoice* protocolCombo = nullptr;       // "TCP", "UDP"
    wxComboBox* serverPortCombo = nullptr;   // "5001" to "5008", editable
    wxTextCtrl* versionNameEdit = nullptr;
    wxTextCtrl* logEdit = nullptr;
    wxTextCtrl* currentIdEdit = nullptr;
    wxTextCtrl* appVersionEdit = nullptr;

    // Runs the password prompt: true when the typed password is the expected one; shows
    // the refusal's box otherwise (nothing when the prompt was cancelled).
    bool PasswordAccepted();
};

} // namespace console
