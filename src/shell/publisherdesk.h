#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/records.h"
#include "userdata/keywordhistory.h"
#include "userdata/saveditem.h"
#include "userdata/selectionlist.h"

class QWidget;

namespace velmora::shell {

// What a publisher does with an item once found: copy its link or a promotion text made from
// their template, show and save its QR code, keep it in the selection list (选品库) across
// searches and restarts, and export that list; and the keyword history kept across restarts.
// Everything lives in the user's data folder; the files are opened when first needed, so a
// window that only searches writes nothing there but its keywords.
//
// A file that cannot be read or written is said in a box over the window, once per action;
// the window goes on either way.
class PublisherDesk final : public QObject {
    Q_OBJECT
public:
    // Where a file goes; an empty answer cancels. Tests answer without a dialog.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& title, const QString& name, const QString& filter)>;

    struct Hooks {
        // The data folder; empty: the user's ($XDG_DATA_HOME/velmora).
        std::filesystem::path dataFolder;
        SaveFileChooser chooseSaveFile;
    };

    PublisherDesk(QWidget& window, Hooks hooks);
    void SetSaveFileChooser(SaveFileChooser chooser) { m_hooks.chooseSaveFile = std::move(chooser); }
    ~PublisherDesk() override;
    PublisherDesk(const PublisherDesk&) = delete;
    PublisherDesk& operator=(const PublisherDesk&) = delete;

    void CopyLink(const service::Tbk_Items_Info& item) const;
    void CopyText(const service::Tbk_Items_Info& item);
    // A window of its own, which stays until the user closes it.
    void ShowQrCode(const service::Tbk_Items_Info& item);
    // Keeps the item in the selection list, once; `query` says where it was found. True when
    // it is in the list now.
    bool Pick(const service::Tbk_Items_Info& item, std::string_view query);
    bool Unpick(const std::string& key);
    bool IsPicked(const service::Tbk_Items_Info& item);
    // The selection list, newest first; empty when it cannot be read (and said so).
    std::vector<userdata::SavedItem> Picks();

    void ExportXlsx();
    void ExportCsv();
    void CopyAllTexts();
    // Opens the template dialog; a saved template is used from the next copy on.
    void EditTemplate();
    const std::string& PromotionTemplate();

    // The keywords searched before, oldest first: the order the keyword box lists them in.
    std::vector<std::string> RememberedKeywords();
    void RememberKeyword(std::string_view keyword);
    void ForgetKeywords();

signals:
    // The selection list changed (an item added or removed here).
    void PicksChanged();

private:
    std::filesystem::path DataFile(std::string_view name) const;
    // The list, opened (and created) when first needed; null when it cannot be, which is said
    // in a box unless `quiet`.
    userdata::SelectionList* List(bool quiet = false);
    userdata::KeywordHistory* History(userdata::OpenMode mode);
    void Say(const userdata::Error& error, const QString& doing) const;
    QString ChooseFile(const QString& title, const QString& name, const QString& filter) const;
    void Export(const QString& title, const QString& name, const QString& filter,
                const std::function<userdata::Status(const std::filesystem::path&)>& write);

    QWidget& m_window;
    Hooks m_hooks;
    std::optional<userdata::SelectionList> m_list;
    std::optional<userdata::KeywordHistory> m_history;
    std::optional<std::string> m_template;
};

}  // namespace velmora::shell
