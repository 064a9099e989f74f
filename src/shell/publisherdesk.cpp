/*
 * The desk serves the window's selection list, keyword history, promotion texts, QR codes and
 * exports. The list, the history and the template are each opened on first use and then kept for
 * the desk's life. Their files lie in the hooks' data folder, or in the user's data folder when no
 * hook folder is given. Pick and Unpick emit PicksChanged after a successful change. Most failures
 * are shown as a warning box. Exports and the QR window's save both go through ChooseFile, which a
 * hook can replace.
 */
#include "shell/publisherdesk.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>

#include "shell/qtext.h"
#include "ui/qrwindow.h"
#include "ui/skinmessage.h"
#include "ui/templatedialog.h"
#include "userdata/datafolder.h"
#include "userdata/exports.h"
#include "userdata/promotion.h"
#include "userdata/promotiontemplate.h"
#include "userdata/qrcode.h"
#include "view/htmlsafety.h"

namespace velmora::shell {

namespace {

// The code with its quiet zone, whole pixels a module, as large as fits `maxWidth`.
QImage CodeImage(const userdata::QrCode& code, int maxWidth) {
    // The quiet zone lies on both sides. For example, a 21-module code with a 4-module zone spans
    // 29 modules; with maxWidth 300 the scale is 300 / 29 = 10, giving a 290-pixel square.
    const int modules = code.size + 2 * userdata::kQrQuietZone;
    // A module gets at least one pixel, so when maxWidth is narrower than the modules the image
    // comes out wider than maxWidth.
    const int scale = std::max(1, maxWidth / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    // Light modules and the quiet zone stay as this white fill, and only the dark modules are
    // painted.
    image.fill(Qt::white);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            if (!code.Dark(x, y)) {
                continue;
            }
            const int left = (x + userdata::kQrQuietZone) * scale;
            const int top = (y + userdata::kQrQuietZone) * scale;
            for (int dy = 0; dy < scale; ++dy) {
                // Format_RGB32 holds each pixel as one QRgb, so a module's row can be filled as a
                // plain QRgb array.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(top + dy));
                std::fill(line + left, line + left + scale, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

}  // namespace

PublisherDesk::PublisherDesk(QWidget& window, Hooks hooks)
    : QObject(&window), m_window(window), m_hooks(std::move(hooks)) {}

PublisherDesk::~PublisherDesk() = default;

std::filesystem::path PublisherDesk::DataFile(std::string_view name) const {
    // A folder given by the hooks wins. Otherwise the user's data folder is used, and the result
    // is an empty path when that folder cannot be found.
    if (!m_hooks.dataFolder.empty()) {
        return m_hooks.dataFolder / name;
    }
    const userdata::Result<std::filesystem::path> folder = userdata::DataFolder();
    return folder ? folder.value() / name : std::filesystem::path();
}

void PublisherDesk::Say(const userdata::Error& error, const QString& doing) const {
    ui::SkinMessage::Warning(&m_window, doing + QStringLiteral("\n\n") + Q(error.message), QStringLiteral("选品库"));
}

userdata::SelectionList* PublisherDesk::List(bool quiet) {
    // The list is opened once, creating its file if it is missing, and then kept. A failed open is
    // tried again on the next call, and `quiet` suppresses its warning.
    if (!m_list) {
        userdata::Result<userdata::SelectionList> opened =
            userdata::SelectionList::Open(DataFile(userdata::kDatabaseFileName), userdata::OpenMode::CreateIfMissing);
        if (!opened) {
            if (!quiet) {
                Say(opened.error(), QStringLiteral("选品库打不开。"));
            }
            return nullptr;
        }
        m_list.emplace(std::move(opened).value());
    }
    return &*m_list;
}

// The history is read at start without creating anything, and created with the first keyword.
userdata::KeywordHistory* PublisherDesk::History(userdata::OpenMode mode) {
    // The mode only matters for the first successful open; once the history is open, later calls
    // ignore it. A failure is silent and is retried on the next call.
    if (!m_history) {
        userdata::Result<userdata::KeywordHistory> opened = userdata::KeywordHistory::Open(
            DataFile(userdata::kDatabaseFileName), userdata::KeywordHistory::kDefaultCapacity, mode);
        if (!opened) {
            return nullptr;
        }
        m_history.emplace(std::move(opened).value());
    }
    return &*m_history;
}

void PublisherDesk::CopyLink(const service::Tbk_Items_Info& item) const {
    QGuiApplication::clipboard()->setText(Q(item.click_url));
}

const std::string& PublisherDesk::PromotionTemplate() {
    if (!m_template) {
        userdata::Result<std::string> loaded =
            userdata::LoadPromotionTemplate(DataFile(userdata::kPromotionTemplateFileName));
        // A template that cannot be loaded falls back to the default text. That text is then kept
        // until EditTemplate saves another one.
        m_template = loaded ? std::move(loaded).value() : std::string(userdata::DefaultPromotionTemplate());
    }
    return *m_template;
}

void PublisherDesk::CopyText(const service::Tbk_Items_Info& item) {
    QGuiApplication::clipboard()->setText(Q(userdata::RenderPromotion(PromotionTemplate(), item)));
}

void PublisherDesk::ShowQrCode(const service::Tbk_Items_Info& item) {
    const userdata::Result<userdata::QrCode> code = userdata::EncodeQrCode(item.click_url);
    if (!code) {
        ui::SkinMessage::Warning(&m_window,
                                 QStringLiteral("这个商品的链接做不成二维码。\n\n") + Q(code.error().message),
                                 QStringLiteral("二维码"));
        return;
    }
    // The window is parented to the main window but flagged as its own top-level window, so it is
    // destroyed along with the main window.
    auto* window = new ui::QrWindow(CodeImage(code.value(), ui::kQrCodeMaxWidth), Q(view::PlainTitle(item.title)),
                                    QStringLiteral("¥") + Q(item.price), &m_window);
    window->setWindowFlag(Qt::Window);
    // Saving goes through ChooseFile, so a hook that replaces the file dialog applies here too.
    window->SetSaveFileChooser([this](QWidget*) {
        return ChooseFile(QStringLiteral("保存图片"), QStringLiteral("二维码.png"), QStringLiteral("PNG 图片 (*.png)"));
    });
    window->show();
}

bool PublisherDesk::Pick(const service::Tbk_Items_Info& item, std::string_view query) {
    userdata::SelectionList* list = List();
    if (list == nullptr) {
        return false;
    }
    const userdata::Result<bool> added = list->Add(item, query);
    if (!added) {
        Say(added.error(), QStringLiteral("没能加入选品库。"));
        return false;
    }
    // This is emitted whenever Add succeeds, whatever bool it returns.
    emit PicksChanged();
    return true;
}

bool PublisherDesk::Unpick(const std::string& key) {
    userdata::SelectionList* list = List();
    if (list == nullptr) {
        return false;
    }
    const userdata::Result<bool> removed = list->Remove(key);
    if (!removed) {
        Say(removed.error(), QStringLiteral("没能从选品库移除。"));
        return false;
    }
    emit PicksChanged();
    // PicksChanged has already been emitted for any successful Remove; the value returned here is
    // Remove's own result.
    return removed.value();
}

bool PublisherDesk::IsPicked(const service::Tbk_Items_Info& item) {
    const std::string key = userdata::ItemKey(item);
    // The file is checked first because List would create it, and showing a page of results must
    // not do that.
    if (key.empty() || !std::filesystem::exists(DataFile(userdata::kDatabaseFileName))) {
        return false;
    }
    // Asked for every item of every page shown: a list that cannot be opened says so when
    // the user acts on it, not here.
    userdata::SelectionList* list = List(true);
    if (list == nullptr) {
        return false;
    }
    const userdata::Result<bool> contains = list->Contains(key);
    // A lookup that fails counts as not picked.
    return contains && contains.value();
}

std::vector<userdata::SavedItem> PublisherDesk::Picks() {
    userdata::SelectionList* list = List();
    // The result is empty both when the list cannot be opened and when it cannot be read; List or
    // the branch below has already reported which.
    if (list == nullptr) {
        return {};
    }
    userdata::Result<std::vector<userdata::SavedItem>> items = list->Items();
    if (!items) {
        Say(items.error(), QStringLiteral("选品库读不出来。"));
        return {};
    }
    return std::move(items).value();
}

QString PublisherDesk::ChooseFile(const QString& title, const QString& name, const QString& filter) const {
    if (m_hooks.chooseSaveFile) {
        return m_hooks.chooseSaveFile(&m_window, title, name, filter);
    }
    return QFileDialog::getSaveFileName(&m_window, title, name, filter);
}

void PublisherDesk::Export(const QString& title, const QString& name, const QString& filter,
                           const std::function<userdata::Status(const std::filesystem::path&)>& write) {
    const QString file = ChooseFile(title, name, filter);
    // An empty name means the chooser was cancelled, so nothing is written.
    if (file.isEmpty()) {
        return;
    }
    const userdata::Status written = write(std::filesystem::path(file.toStdString()));
    if (!written) {
        Say(written.error(), QStringLiteral("没能导出选品库。"));
    }
}

void PublisherDesk::ExportXlsx() {
    // The items are read before the file is chosen. The lambda borrows them by reference, which
    // holds because Export calls it before returning.
    const std::vector<userdata::SavedItem> items = Picks();
    Export(QStringLiteral("导出 Excel"), QStringLiteral("选品库.xlsx"), QStringLiteral("Excel 工作簿 (*.xlsx)"),
           [&items](const std::filesystem::path& file) { return userdata::WriteXlsx(items, file); });
}

void PublisherDesk::ExportCsv() {
    const std::vector<userdata::SavedItem> items = Picks();
    Export(QStringLiteral("导出 CSV"), QStringLiteral("选品库.csv"), QStringLiteral("CSV 文件 (*.csv)"),
           [&items](const std::filesystem::path& file) { return userdata::WriteCsv(items, file); });
}

void PublisherDesk::CopyAllTexts() {
    const std::vector<userdata::SavedItem> items = Picks();
    QGuiApplication::clipboard()->setText(Q(userdata::RenderPromotions(PromotionTemplate(), items)));
}

void PublisherDesk::EditTemplate() {
    auto* dialog = new ui::TemplateDialog(Q(PromotionTemplate()), Q(userdata::DefaultPromotionTemplate()),
                                          Q(userdata::PlaceholderHelp()), &m_window);
    // open() returns at once. The dialog deletes itself once it is closed, and the handler below
    // saves only on acceptance.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const std::string text = S(dialog->Text());
        const userdata::Status saved =
            userdata::SavePromotionTemplate(DataFile(userdata::kPromotionTemplateFileName), text);
        if (!saved) {
            Say(saved.error(), QStringLiteral("没能保存文案模板。"));
            return;
        }
        // An empty saved text is taken as the default template in memory.
        m_template = text.empty() ? std::string(userdata::DefaultPromotionTemplate()) : text;
    });
    dialog->open();
}

std::vector<std::string> PublisherDesk::RememberedKeywords() {
    // ExistingOnly means that reading the history at start never creates the database file.
    userdata::KeywordHistory* history = History(userdata::OpenMode::ExistingOnly);
    if (history == nullptr) {
        return {};
    }
    userdata::Result<std::vector<std::string>> recent = history->Recent();
    if (!recent) {
        return {};
    }
    std::vector<std::string> keywords = std::move(recent).value();
    // The keywords are handed back in the reverse of the order that Recent gives them.
    std::reverse(keywords.begin(), keywords.end());
    return keywords;
}

void PublisherDesk::RememberKeyword(std::string_view keyword) {
    if (userdata::KeywordHistory* history = History(userdata::OpenMode::CreateIfMissing)) {
        // A keyword that cannot be kept is still searched: nothing to tell.
        (void)history->Remember(keyword);
    }
}

void PublisherDesk::ForgetKeywords() {
    // With no history file yet there is nothing to clear, and nothing is created or reported.
    if (userdata::KeywordHistory* history = History(userdata::OpenMode::ExistingOnly)) {
        const userdata::Status cleared = history->Clear();
        if (!cleared) {
            Say(cleared.error(), QStringLiteral("没能清除搜索记录。"));
        }
    }
}

}  // namespace velmora::shell
