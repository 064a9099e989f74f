/*
 * Builds the search panel's two rows of controls at fixed pixel places, and moves the query
 * between those controls and a SearchForm. Read and Write map each control to one form field,
 * mostly by picker index. Normalise trims the keyword and puts the price and credit ranges in
 * order before a search. The keyword vector mirrors the keyword box's list so that each keyword
 * appears in it once. The sort, credit, view mode and area pickers are filled from the form
 * tables.
 */
#include "shell/searchpanel.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <functional>

#include "shell/formtables.h"
#include "shell/qtext.h"
#include "ui/keywordbox.h"
#include "ui/labelbutton.h"
#include "ui/numberbox.h"
#include "ui/picturebutton.h"
#include "ui/pictures.h"
#include "ui/skinpicker.h"

namespace velmora::shell {

namespace {

// Draws the picture at scale 1 and scale 2 into one icon, so Qt can use the sharper copy on
// high-density screens. A null scale-1 picture gives an empty icon, and then the scale-2 draw is
// skipped.
QIcon TwoScaleIcon(const std::function<QPixmap(qreal)>& draw) {
    QIcon icon;
    const QPixmap normal = draw(1.0);
    if (normal.isNull()) {
        return icon;
    }
    icon.addPixmap(normal);
    icon.addPixmap(draw(2.0));
    return icon;
}

}  // namespace

SearchPanel::SearchPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("searchPanel"));
    setGeometry(3, 2, 788, 63);
    BuildSearchRow();
    BuildFilterRow();
}

// The panel's top row: the labels of both rows, keyword, category, price range, sort order
// and the search button.
void SearchPanel::BuildSearchRow() {
    // Each label is lifted 2 pixels above its row's y so it lines up with the 20-pixel control
    // beside it. adjustSize fits the label to its text.
    auto label = [this](const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->move(x, y - 2);
        l->adjustSize();
        return l;
    };
    bsSkinStdLabel1 = label("关键字", 23, 12);
    bsSkinStdLabel2 = label("价格", 388, 12);
    // The second row's labels are made here too, at y 38, because the label helper lives in this
    // method.
    bsSkinStdLabel3 = label("信用范围", 11, 38);
    bsSkinStdLabel4 = label("所在", 388, 38);

    bsSkinComboBox1 = new ui::KeywordBox(this);
    bsSkinComboBox1->setGeometry(62, 8, 128, 20);

    bsSkinComboBoxEx4 = new ui::SkinPicker(this);
    bsSkinComboBoxEx4->setGeometry(193, 8, 189, 20);
    bsSkinComboBoxEx4->setMaxVisibleItems(20);

    bsSkinSpinEdit1 = new ui::NumberBox(this);
    bsSkinSpinEdit1->setGeometry(415, 8, 81, 20);
    bsSkinSpinEdit2 = new ui::NumberBox(this);
    bsSkinSpinEdit2->setGeometry(498, 8, 81, 20);
    // 0 and the box's maximum make the starting range cover every price.
    bsSkinSpinEdit1->SetNumber(0);
    bsSkinSpinEdit2->SetNumber(ui::NumberBox::kMaximum);
    bsSkinSpinEdit1->setToolTip(QStringLiteral("最低价格（元）"));
    bsSkinSpinEdit2->setToolTip(QStringLiteral("最高价格（元）"));

    bsSkinComboBoxEx3 = new ui::SkinPicker(this);
    bsSkinComboBoxEx3->setGeometry(585, 8, 132, 20);
    bsSkinComboBoxEx3->setIconSize(ui::kSortKeyPictureSize);
    // Each entry's id is its index in sort_keys. The lambda captures i by value, so each icon
    // draws its own sort key even after the loop moves on.
    for (int i = 0; i < static_cast<int>(sort_keys.size()); ++i) {
        const SortKeyEntry& entry = sort_keys[static_cast<std::size_t>(i)];
        bsSkinComboBoxEx3->AddEntry(
            Q(entry.caption), i, TwoScaleIcon([i](qreal dpr) { return ui::SortKeyPicture(i, dpr); }), Q(entry.meaning));
    }

    bsSkinLinkImage1 = new ui::PictureButton(this);
    bsSkinLinkImage1->setGeometry(723, 15, ui::kSearchButtonSize.width(), ui::kSearchButtonSize.height());
    // Both button states are drawn once, at the panel's pixel ratio when it is built.
    bsSkinLinkImage1->SetPictures(ui::SearchButtonPicture(false, devicePixelRatioF()),
                                  ui::SearchButtonPicture(true, devicePixelRatioF()));
    bsSkinLinkImage1->setToolTip(QStringLiteral("搜索"));
}

// The panel's second row: credit range, layout, area, guarantee, page links and calculator.
void SearchPanel::BuildFilterRow() {
    const QSize creditIcon(72, 18);
    // The lowest and highest credit pickers are built by one loop through pointers to the two
    // members, so both get the same entries. Each entry has no caption, only its level's picture
    // and meaning text.
    for (ui::SkinPicker** picker : {&bsSkinComboBoxEx1, &bsSkinComboBoxEx2}) {
        *picker = new ui::SkinPicker(this);
        (*picker)->setIconSize(creditIcon);
        for (int i = 0; i < static_cast<int>(credit_levels.size()); ++i) {
            (*picker)->AddEntry(QString(), i, TwoScaleIcon([i](qreal dpr) { return ui::CreditLevelPicture(i, dpr); }),
                                Q(credit_level_meanings[static_cast<std::size_t>(i)]));
        }
        (*picker)->setMaxVisibleItems(20);
    }
    bsSkinComboBoxEx1->setGeometry(62, 34, 128, 20);
    bsSkinComboBoxEx2->setGeometry(192, 34, 128, 20);
    bsSkinComboBoxEx1->setToolTip(QStringLiteral("最低信用"));
    bsSkinComboBoxEx2->setToolTip(QStringLiteral("最高信用"));

    bsSkinComboBox4 = new ui::SkinPicker(this);
    bsSkinComboBox4->setGeometry(322, 34, 59, 20);
    for (std::string_view mode : kViewModes) {
        bsSkinComboBox4->AddEntry(Q(mode));
    }

    bsSkinComboBox3 = new ui::SkinPicker(this);
    bsSkinComboBox3->setGeometry(415, 34, 81, 20);
    bsSkinComboBox3->setMaxVisibleItems(20);
    for (const AreaEntry& area : area_values) {
        bsSkinComboBox3->AddEntry(Q(area.text));
    }

    bsSkinCheckRadioBox1 = new QCheckBox(QStringLiteral("消保商品"), this);
    bsSkinCheckRadioBox1->setGeometry(505, 36, 80, 16);

    bsSkinLabel1 = new ui::LabelButton(QStringLiteral("上一页"), this);
    bsSkinLabel1->setGeometry(591, 36, 44, 18);
    bsSkinLabel2 = new ui::LabelButton(QStringLiteral("下一页"), this);
    bsSkinLabel2->setGeometry(639, 36, 44, 18);
    // The page links start disabled, before any search has given a page.
    bsSkinLabel1->setEnabled(false);
    bsSkinLabel2->setEnabled(false);

    Image1 = new ui::PictureButton(this);
    Image1->setGeometry(689, 32, ui::kCalculatorButtonSize.width(), ui::kCalculatorButtonSize.height());
    Image1->SetPictures(ui::CalculatorButtonPicture(false, devicePixelRatioF()),
                        ui::CalculatorButtonPicture(true, devicePixelRatioF()));
    Image1->setToolTip(QStringLiteral("计算器"));
}

SearchForm SearchPanel::Read() const {
    SearchForm form;
    form.keyword = S(bsSkinComboBox1->Text());
    form.cat_index = bsSkinComboBoxEx4->ItemIndex();
    form.cat_caption = S(bsSkinComboBoxEx4->Text());
    // With nothing picked the index is -1, and the category id falls back to 0 instead of asking
    // for an entry that does not exist.
    form.cat_id = form.cat_index >= 0 ? bsSkinComboBoxEx4->EntryId(form.cat_index) : 0;
    form.price_from = S(bsSkinSpinEdit1->Text());
    form.price_to = S(bsSkinSpinEdit2->Text());
    form.sort_index = bsSkinComboBoxEx3->ItemIndex();
    form.credit_from = bsSkinComboBoxEx1->ItemIndex();
    form.credit_to = bsSkinComboBoxEx2->ItemIndex();
    form.area_index = bsSkinComboBox3->ItemIndex();
    form.guarantee = bsSkinCheckRadioBox1->isChecked();
    return form;
}

// In the order a tab's query is put back: category first, the view mode before the location.
void SearchPanel::Write(const SearchForm& form, int viewMode) {
    bsSkinComboBoxEx4->SetItemIndex(form.cat_index);
    bsSkinComboBox1->SetText(Q(form.keyword));
    bsSkinSpinEdit1->SetText(Q(form.price_from));
    bsSkinSpinEdit2->SetText(Q(form.price_to));
    bsSkinComboBoxEx3->SetItemIndex(form.sort_index);
    bsSkinComboBoxEx1->SetItemIndex(form.credit_from);
    bsSkinComboBoxEx2->SetItemIndex(form.credit_to);
    // View mode 0 picks the first entry; any other value picks the second.
    bsSkinComboBox4->SetItemIndex(viewMode == 0 ? 0 : 1);
    bsSkinComboBox3->SetItemIndex(form.area_index);
    bsSkinCheckRadioBox1->setChecked(form.guarantee);
}

void SearchPanel::Normalise() {
    // Trimmed with TrimKeyword and written back, so the box shows the same keyword that the search
    // then reads.
    bsSkinComboBox1->SetText(Q(TrimKeyword(S(bsSkinComboBox1->Text()))));
    const int lower = bsSkinSpinEdit1->Number();
    const int upper = bsSkinSpinEdit2->Number();
    // Out-of-order bounds are swapped: from 500 to 100 becomes from 100 to 500. Equal bounds are
    // left alone.
    if (lower > upper) {
        bsSkinSpinEdit1->SetNumber(upper);
        bsSkinSpinEdit2->SetNumber(lower);
    }
    const int creditFrom = bsSkinComboBoxEx1->ItemIndex();
    const int creditTo = bsSkinComboBoxEx2->ItemIndex();
    // Credit levels are compared by picker index, so the table's order decides which level counts
    // as lower.
    if (creditFrom > creditTo) {
        bsSkinComboBoxEx1->SetItemIndex(creditTo);
        bsSkinComboBoxEx2->SetItemIndex(creditFrom);
    }
}

void SearchPanel::AddKeywordHistory() {
    const std::string keyword = S(bsSkinComboBox1->Text());
    // Qualified with the namespace because the member has the same name. It returns false for an
    // empty or repeated keyword, so the box's list only grows with new entries.
    if (shell::AddKeywordHistory(m_keywordHistory, keyword)) {
        bsSkinComboBox1->AddItem(Q(keyword));
    }
}

void SearchPanel::LoadKeywordHistory(const std::vector<std::string>& keywords) {
    for (const std::string& keyword : keywords) {
        // Stored keywords pass the same filter, so a repeated or empty entry from the file never
        // reaches the list.
        if (shell::AddKeywordHistory(m_keywordHistory, keyword)) {
            bsSkinComboBox1->AddItem(Q(keyword));
        }
    }
}

void SearchPanel::ClearKeywordHistory() {
    // The box's text is kept aside and put back after clear, so emptying the history leaves what
    // the user typed.
    const QString text = bsSkinComboBox1->Text();
    m_keywordHistory.clear();
    bsSkinComboBox1->clear();
    bsSkinComboBox1->SetText(text);
}

void SearchPanel::SetDefaultChoices() {
    bsSkinComboBoxEx1->SetItemIndex(kDefaultCreditFrom);
    bsSkinComboBoxEx2->SetItemIndex(kDefaultCreditTo);
    bsSkinComboBoxEx3->SetItemIndex(0);
}

std::vector<QWidget*> SearchPanel::SearchControls() const {
    // The page links are not in this list, so a search that enables these controls again leaves
    // the links as the page set them.
    return {Image1,
            bsSkinComboBox1,
            bsSkinComboBox3,
            bsSkinComboBox4,
            bsSkinSpinEdit1,
            bsSkinSpinEdit2,
            bsSkinLinkImage1,
            bsSkinComboBoxEx1,
            bsSkinComboBoxEx2,
            bsSkinComboBoxEx3,
            bsSkinComboBoxEx4,
            bsSkinCheckRadioBox1};
}

}  // namespace velmora::shell
