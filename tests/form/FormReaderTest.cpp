/*
 * Follows a form's text definition to live components: ParseFormDefinition reads the text and
 * BuildForm applies the result to a probe form, which offers its members and handlers by name
 * through FormClassInfo. One good definition is the base, and the failing cases each change one
 * piece of it with Replace and expect an EReadError with a given message. The last two tests take
 * a broken definition through start-up, first with this program's Application and then in a child
 * process.
 */
#include "fmx/FormReader.h"
#include "fmx/Forms.h"
#include "fmx/Menus.h"
#include "fmx/StdCtrls.h"
#include "tests/support/ScriptedServices.h"

#include <QCoreApplication>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A small form class of the tests' own.
class TProbeForm : public TForm {
public:
    using TForm::TForm;
    // Null until BuildForm sets them, through the member pointers that FormClassInfo registers
    // under the definition's object names.
    TLabel* Caption1 = nullptr;
    TMainMenu* Menu = nullptr;
    TMenuItem* Item = nullptr;
    int clicks = 0;
    void ItemClick(TObject*) { ++clicks; }
    // Empty because only the signature matters: it suits OnMouseDown, and one failing case assigns
    // it to OnClick to have it refused.
    void LabelDown(TObject*, TMouseButton, TShiftState, float, float) {}
    const TFormClassInfo& FormClassInfo() const override
    {
        // These strings have to match the names in kGood; a component or method with no entry here
        // is an error, as Caption2 and ItemClack show below.
        static const TFormClassInfo info = TFormClassInfo(u"TProbeForm")
                                               .Component(u"Caption1", &TProbeForm::Caption1)
                                               .Component(u"Menu", &TProbeForm::Menu)
                                               .Component(u"Item", &TProbeForm::Item)
                                               .Handler(u"ItemClick", &TProbeForm::ItemClick)
                                               .Handler(u"LabelDown", &TProbeForm::LabelDown);
        return info;
    }
};

const char* kGood = R"(object Probe: TProbeForm
  Caption = 'Probe ' + #12501#12449 + 'it''s'
  ClientWidth = 300
  ClientHeight = 200
  object Caption1: TLabel
    Anchors = [akRight, akBottom]
    Position.X = 10.5
    Position.Y = -4
    Size.Width = 100
    Size.Height = 20
    Text = 'ラベル'
    OnMouseDown = LabelDown
  end
  object Menu: TMainMenu
    object Item: TMenuItem
      Text = 'Go'
      OnClick = ItemClick
    end
  end
end
)";

String Replace(const char* text, const std::string& from, const std::string& to)
{
    // Only the first occurrence changes. If from is absent, find gives npos and replace throws
    // std::out_of_range, so a case that no longer matches kGood fails instead of testing the
    // unchanged text.
    std::string s = text;
    s.replace(s.find(from), from.size(), to);
    return String(s);
}

} // namespace

TEST(FormReaderTest, BuildsComponentsPropertiesAndEvents)
{
    TProbeForm form(nullptr);
    BuildForm(form, ParseFormDefinition(kGood));
    EXPECT_EQ(form.Name, String("Probe"));
    // The decimal codes #12501#12449 give ファ, and the doubled quote inside a string stands for
    // one.
    EXPECT_EQ(form.Caption.Get(), String(u"Probe ファit's"));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(form.ClientSize(), (TSizeF{300, 200}));
    ASSERT_NE(form.Caption1, nullptr);
    EXPECT_EQ(form.Caption1->Text.Get(), String(u"ラベル"));
    EXPECT_EQ(form.Caption1->BoundsRect(), (TRectF{10.5f, -4, 100, 20}));
    EXPECT_EQ(form.Caption1->Anchors(), (TAnchors{akRight, akBottom}));
    EXPECT_EQ(form.Caption1->Parent(), &form);
    EXPECT_TRUE(static_cast<bool>(form.Caption1->OnMouseDown));
    ASSERT_NE(form.Item, nullptr);
    // Nesting in the text decides the parent: the item belongs to the menu, the label directly to
    // the form.
    EXPECT_EQ(form.Item->Parent(), form.Menu);
    form.Item->Click();
    EXPECT_EQ(form.clicks, 1);
}

TEST(FormReaderTest, UnknownNamesFailWithAMessageNamingThem)
{
    // Some cases use names that exist but do not fit: Caption2 has a known class but no member,
    // the member Menu cannot hold a TLabel, and LabelDown takes mouse arguments that OnClick does
    // not pass. 1e999 is well formed but beyond the range of a double.
    struct Case {
        String text;
        String message;
    } cases[] = {
        {Replace(kGood, "Caption1: TLabel", "Caption1: TLabelX"), u"クラス TLabelX が見つかりません"},
        {Replace(kGood, "object Probe: TProbeForm", "object Probe: TOther"), u"クラス TOther が見つかりません"},
        {Replace(kGood, "Size.Width = 100", "Size.Wdth = 100"), u"TLabel のプロパティ Size.Wdth は存在しません"},
        {Replace(kGood, "ClientWidth = 300", "ClientWide = 300"), u"TProbeForm のプロパティ ClientWide は存在しません"},
        {Replace(kGood, "object Caption1", "object Caption2"), u"フォーム TProbeForm にコンポーネント Caption2 のメンバーがありません"},
        {Replace(kGood, "object Menu: TMainMenu", "object Menu: TLabel"), u"フォーム TProbeForm のメンバー Menu はクラス TLabel を受け取れません"},
        {Replace(kGood, "OnClick = ItemClick", "OnClick = ItemClack"), u"フォーム TProbeForm にメソッド ItemClack がありません"},
        {Replace(kGood, "OnClick = ItemClick", "OnClick = LabelDown"), u"メソッド LabelDown はイベント OnClick に割り当てられません"},
        {Replace(kGood, "Position.X = 10.5", "Position.X = 'ten'"), u"TLabel のプロパティ Position.X の値 'ten' は無効です"},
        {Replace(kGood, "[akRight, akBottom]", "[akRight, akMiddle]"), u"TLabel のプロパティ Anchors の値 [akRight, akMiddle] は無効です"},
        {Replace(kGood, "Size.Width = 100", "Size.Width = 1e999"), u"TLabel のプロパティ Size.Width の値 1e999 は無効です"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new form for each case, so that nothing set before a build failed carries over to the
        // next.
        TProbeForm form(nullptr);
        try {
            BuildForm(form, ParseFormDefinition(c.text.ToUtf8()));
            ADD_FAILURE() << "built";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
}

TEST(FormReaderTest, FarAwayPositionsAndSizesAreKeptWithinWhatTheWidgetsCanHold)
{
    // Found by the form fuzzer: a position of -3.05e16 overflowed the widget's geometry.
    TProbeForm form(nullptr);
    BuildForm(form, ParseFormDefinition(Replace(kGood, "Position.Y = -4", "Position.Y = -30.5e15").ToUtf8()));
    // The form's own rectangle keeps the requested value as a float; only the widget's geometry is
    // limited, here to -16777216.
    EXPECT_EQ(form.Caption1->BoundsRect().Top, -30.5e15f);
    EXPECT_EQ(form.Caption1->Widget()->geometry().top(), -(1 << 24));

    // And a client height of 1.4e35 overflowed the window's size.
    TProbeForm huge(nullptr);
    BuildForm(huge, ParseFormDefinition(Replace(kGood, "ClientHeight = 200", "ClientHeight = 144444444444444444454444444444444444442").ToUtf8()));
    EXPECT_EQ(huge.ClientSize().Height, 32767);
}

TEST(FormReaderTest, MalformedTextNamesTheLine)
{
    struct Case {
        String text;
        const char* line;
    } cases[] = {
        {Replace(kGood, "Text = 'Go'", "Text = 'Go"), "16"},
        {Replace(kGood, "    end\n  end\nend", "    end\n  end\n"), "21"},
        {Replace(kGood, "Size.Height = 20", "Size.Height 20"), "10"},
        {Replace(kGood, "Text = 'Go'", "Text = #99999"), "16"},
    };
    for (auto& c : cases) {
        try {
            ParseFormDefinition(c.text.ToUtf8());
            ADD_FAILURE() << "parsed";
        } catch (const EReadError& e) {
            // Position 0 means that the message starts with the line number; what follows it is
            // left open.
            EXPECT_EQ(e.Message.Pos0(String("フォーム定義の ") + c.line + " 行目"), 0) << e.Message;
        }
    }
}

TEST(FormReaderTest, AFormWithABrokenDefinitionFailsStartUpWithItsMessage)
{
    RegisterFormResource("TProbeForm", Replace(kGood, "Caption1: TLabel", "Caption1: TNoSuchClass").ToUtf8().c_str());
    auto boxes = std::make_shared<RecordingMessageBoxes>();
    TPlatformServices::Current()->AddPlatformService(IFMXMessageBoxService::IID(), boxes);
    TProbeForm* probe = nullptr;
    Application->CreateForm(&probe);
    try {
        Application->CreateRecordedForms();
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    // Done before the assertions, since a failing ASSERT returns at once and would leave the forms
    // to the next test.
    Application->DestroyForms();
    ASSERT_EQ(boxes->boxes.size(), 1u);
    // The closing full stop comes with showing the exception; the reader's own message, as in the
    // table above, has none.
    EXPECT_EQ(boxes->boxes[0].text, String(u"クラス TNoSuchClass が見つかりません."));
    EXPECT_EQ(boxes->boxes[0].caption, String(u"エラー"));
}

// As the program runs: its entry, its application object and its end, in a process of its own
// that prints each box it shows.
TEST(FormReaderTest, ABrokenDefinitionAtStartUpShowsTheErrorBoxAndTheProcessEndsWithZero)
{
    QProcess child;
    child.start(QStringLiteral(STARTUP_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray errors = child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
    // One line per box, caption and text parted by a tab; comparing the whole output also rules
    // out a second box.
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QString::fromUtf8("エラー\tクラス TNoSuchClass が見つかりません.\n"));
}
