#pragma once

#include <QFrame>
#include <string>
#include <vector>

#include "shell/searchquery.h"

class QCheckBox;
class QLabel;

namespace velmora::ui {
class KeywordBox;
class LabelButton;
class NumberBox;
class PictureButton;
class SkinPicker;
}  // namespace velmora::ui

namespace velmora::shell {

// The search form: the panel at the top of the window (`bsSkinPanel1`) with its two rows of
// controls, and what the window does with them as a whole: read the query, put a tab's
// query back, tidy it before a search, keep the keyword history, set the default choices.
//
// The controls keep the names of the window's design; the window hands them out under the
// same names, and connects their notifications to its handlers.
class SearchPanel final : public QFrame {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget* parent);

    // The query as the controls hold it now.
    SearchForm Read() const;
    // Puts `form` back, and the view mode picker to `viewMode`; no control reports a change.
    void Write(const SearchForm& form, int viewMode);
    // Before a search: the keyword without surrounding blanks, each range in order.
    void Normalise();
    // Adds the keyword box's text to the history and its list, unless empty or already there.
    void AddKeywordHistory();
    // The keywords of earlier runs, in the order the list shows them; then this run's follow.
    void LoadKeywordHistory(const std::vector<std::string>& keywords);
    // Empties the history and its list; the text in the box stays.
    void ClearKeywordHistory();
    // Both credit levels and the first sort order, as at start.
    void SetDefaultChoices();
    // Every control a search disables, the page links aside (they follow the page).
    std::vector<QWidget*> SearchControls() const;

    // The top row: the labels of both rows, keyword, category, price range, sort order and the
    // search button.
    QLabel* bsSkinStdLabel1 = nullptr;              // "关键字"
    QLabel* bsSkinStdLabel2 = nullptr;              // "价格"
    QLabel* bsSkinStdLabel3 = nullptr;              // "信用范围"
    QLabel* bsSkinStdLabel4 = nullptr;              // "所在"
    ui::KeywordBox* bsSkinComboBox1 = nullptr;      // the keyword, with the keyword history
    ui::SkinPicker* bsSkinComboBoxEx4 = nullptr;    // the category chooser, filled at start
    ui::NumberBox* bsSkinSpinEdit1 = nullptr;       // the lowest price, in yuan
    ui::NumberBox* bsSkinSpinEdit2 = nullptr;       // the highest price
    ui::SkinPicker* bsSkinComboBoxEx3 = nullptr;    // the sort order; a pick searches again
    ui::PictureButton* bsSkinLinkImage1 = nullptr;  // the search button
    // The second row: credit range, view mode, location, guarantee, page links, calculator.
    ui::SkinPicker* bsSkinComboBoxEx1 = nullptr;  // the lowest seller credit level
    ui::SkinPicker* bsSkinComboBoxEx2 = nullptr;  // the highest seller credit level
    ui::SkinPicker* bsSkinComboBox4 = nullptr;    // the view mode of the shown tab: "列表" or "大图"
    ui::SkinPicker* bsSkinComboBox3 = nullptr;    // the seller's location
    QCheckBox* bsSkinCheckRadioBox1 = nullptr;    // "消保商品": guaranteed items only
    ui::LabelButton* bsSkinLabel1 = nullptr;      // "上一页"
    ui::LabelButton* bsSkinLabel2 = nullptr;      // "下一页"
    ui::PictureButton* Image1 = nullptr;          // starts the desktop's calculator

private:
    void BuildSearchRow();
    void BuildFilterRow();

    std::vector<std::string> m_keywordHistory;
};

}  // namespace velmora::shell
