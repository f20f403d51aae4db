// The study selection's check boxes without a window: filling from the selected flags, the
// propagation of a check up and down, select all, the write-back into the flags, and the item
// model over it (checked with QAbstractItemModelTester).
#include "WizardTestContent.h"

#include "wizard/ContentCheckTree.h"
#include "wizard/ContentTreeModel.h"

#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <ostream>
#include <string>

using namespace tarnwick::app;
using Node = ContentCheckTree::Node;

namespace {

// The selected flags of a content in order: P<patient> S<study> s<series> then one digit per
// instance, e.g. "P1S1s10s00".
std::string Flags(const DcmMediaContent& content)
{
    std::string text;
    for (const auto& patient : content.patients) {
        text += patient->IsSelected() ? "P1" : "P0";
        for (const auto& study : *patient) {
            text += study->IsSelected() ? "S1" : "S0";
            for (const auto& series : *study) {
                text += series->IsSelected() ? "s1" : "s0";
                for (const auto& instance : *series)
                    text += instance->IsSelected() ? '1' : '0';
            }
        }
    }
    return text;
}

// The boxes of the tree in the same form (patients in tree order).
std::string Boxes(const ContentCheckTree& tree)
{
    std::string text;
    std::function<void(const Node&)> walk = [&](const Node& node) {
        if (node.HasBox()) {
            static const char* prefix[] = {"P", "S", "s", ""};
            text += prefix[node.level];
            text += node.IsChecked() ? '1' : '0';
        }
        for (const auto& child : node.children)
            walk(*child);
    };
    for (const auto& root : tree.Roots())
        walk(*root);
    return text;
}

Node* Find(const ContentCheckTree& tree, const DcmMediaContentItem* item)
{
    std::function<Node*(const Node&)> walk = [&](const Node& node) -> Node* {
        if (node.item == item)
            return const_cast<Node*>(&node);
        for (const auto& child : node.children)
            if (Node* found = walk(*child))
                return found;
        return nullptr;
    };
    for (const auto& root : tree.Roots())
        if (Node* found = walk(*root))
            return found;
    return nullptr;
}

// Content index path {patient, study, series, instance}, as deep as given.
const DcmMediaContentItem* ItemAt(const DcmMediaContent& content, std::vector<int> path)
{
    const DcmPatient* patient = content.patients.at(static_cast<size_t>(path[0])).get();
    if (path.size() == 1)
        return patient;
    const DcmStudy* study = patient->at(static_cast<size_t>(path[1])).get();
    if (path.size() == 2)
        return study;
    const DcmSeries* series = study->at(static_cast<size_t>(path[2])).get();
    if (path.size() == 3)
        return series;
    return series->at(static_cast<size_t>(path[3])).get();
}

struct CheckCase {
    const char* name;
    bool startSelected;
    // Clicks in order: a content path and the box's new state.
    std::vector<std::pair<std::vector<int>, bool>> clicks;
    const char* boxes; // after the clicks
    const char* flags; // after the write-back
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class CheckPropagation : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckPropagation, BoxesAndWriteBack)
{
    const CheckCase& c = GetParam();
    DcmMediaContent content(1, {});
    // One patient, two studies of two series of two instances.
    wizardtest::Fill(content, {QStringLiteral("Doe^John")}, 2, 2, 2, c.startSelected);
    ContentCheckTree tree;
    tree.Fill(&content, nullptr);
    for (const auto& [path, checked] : c.clicks)
        tree.SetChecked(Find(tree, ItemAt(content, path)), checked);
    EXPECT_EQ(Boxes(tree), c.boxes);
    tree.WriteBack();
    EXPECT_EQ(Flags(content), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckPropagation,
    testing::Values(
        // Checking one instance of an unchecked patient checks its series, study and patient only.
        CheckCase{"InstanceChecksItsAncestorsOnly", false, {{{0, 0, 0, 0}, true}},
                  "P1S1s110s000S0s000s000", "P1S1s110s000S0s000s000"},
        // Unchecking the only checked instance unchecks series, study and patient in turn.
        CheckCase{"LastInstanceUnchecksUpwards", false, {{{0, 0, 0, 0}, true}, {{0, 0, 0, 0}, false}},
                  "P0S0s000s000S0s000s000", "P0S0s000s000S0s000s000"},
        // A checked sibling stops the walk upwards.
        CheckCase{"InstanceWithCheckedSibling", true, {{{0, 0, 0, 0}, false}},
                  "P1S1s101s111S1s111s111", "P1S1s101s111S1s111s111"},
        CheckCase{"SeriesWithCheckedSibling", true, {{{0, 1, 1}, false}},
                  "P1S1s111s111S1s111s000", "P1S1s111s111S1s111s000"},
        // Unchecking a study whose sibling is checked leaves the patient checked.
        CheckCase{"StudyWithCheckedSibling", true, {{{0, 0}, false}},
                  "P1S0s000s000S1s111s111", "P1S0s000s000S1s111s111"},
        // Unchecking both series of a study unchecks the study, not the patient.
        CheckCase{"BothSeriesOfAStudy", true, {{{0, 0, 0}, false}, {{0, 0, 1}, false}},
                  "P1S0s000s000S1s111s111", "P1S0s000s000S1s111s111"},
        // Checking a study checks the patient and everything below the study.
        CheckCase{"StudyChecksDownAndUp", false, {{{0, 1}, true}},
                  "P1S0s000s000S1s111s111", "P1S0s000s000S1s111s111"},
        CheckCase{"PatientUncheckedClearsAll", true, {{{0}, false}},
                  "P0S0s000s000S0s000s000", "P0S0s000s000S0s000s000"},
        CheckCase{"PatientCheckedSetsAll", false, {{{0}, true}},
                  "P1S1s111s111S1s111s111", "P1S1s111s111S1s111s111"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ContentCheckTree, FillTakesTheFlagsOfEveryLevel)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("A")}, 1, 2, 2, true);
    content.patients[0]->at(0)->at(1)->SetSelected(false);
    content.patients[0]->at(0)->at(0)->at(1)->SetSelected(false);
    ContentCheckTree tree;
    tree.Fill(&content, nullptr);
    EXPECT_EQ(Boxes(tree), "P1S1s110s000");
}

// Boxes left checked under an unchecked level do not select anything below it.
TEST(ContentCheckTree, UncheckedLevelClearsBelowWhateverItsBoxesShow)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("A"), QStringLiteral("B")}, 1, 2, 1, true);
    ContentCheckTree tree;
    tree.Fill(&content, nullptr);
    Find(tree, content.patients[0].get())->check = ContentCheckTree::Unchecked;
    Find(tree, content.patients[1]->at(0)->at(1).get())->check = ContentCheckTree::Unchecked;
    tree.WriteBack();
    EXPECT_EQ(Flags(content), "P0S0s00s00P1S1s11s00");
}

TEST(ContentCheckTree, SelectAllAndDeselectAllReachTheFlagsOnlyOnWriteBack)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("A"), QStringLiteral("B")}, 2, 1, 2, false);
    ContentCheckTree tree;
    tree.Fill(&content, nullptr);
    tree.SetAll(true);
    EXPECT_EQ(Flags(content), "P0S0s000S0s000P0S0s000S0s000");
    tree.WriteBack();
    EXPECT_EQ(Flags(content), "P1S1s111S1s111P1S1s111S1s111");
    tree.SetAll(false);
    tree.WriteBack();
    EXPECT_EQ(Flags(content), "P0S0s000S0s000P0S0s000S0s000");
}

TEST(ContentCheckTree, PatientsSortedByNameWithInformationLinesFirst)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Alpha")}, 1, 1, 1);
    DcmStudy* study = content.patients[0]->at(0).get();
    study->SetAccessionNumber(QStringLiteral("ACC1"));
    study->SetStudyDate(QStringLiteral("20240229"));
    study->SetStudyTime(QStringLiteral("103000"));
    CTarnwickLanguage language;
    ContentCheckTree tree;
    tree.Fill(&content, &language);
    ASSERT_EQ(tree.Roots().size(), 3u);
    // Case-insensitive, equal names in the content's order.
    EXPECT_EQ(tree.Roots()[0]->text, QStringLiteral("alpha"));
    EXPECT_EQ(tree.Roots()[1]->text, QStringLiteral("Alpha"));
    const Node& zeta = *tree.Roots()[2];
    ASSERT_EQ(zeta.children.size(), 4u);
    EXPECT_EQ(zeta.children[0]->text, QStringLiteral("ID*: Zeta-ID"));
    EXPECT_EQ(zeta.children[1]->text, QStringLiteral("Date of birth*: {no value}"));
    EXPECT_FALSE(zeta.children[0]->HasBox());
    const Node& studyNode = *zeta.children[3];
    EXPECT_EQ(studyNode.text, QStringLiteral("0001: Study 1"));
    ASSERT_EQ(studyNode.children.size(), 6u);
    EXPECT_EQ(studyNode.children[0]->text, QStringLiteral("Accession no.*: ACC1"));
    EXPECT_EQ(studyNode.children[2]->text, QStringLiteral("Study date*: 2024-02-29"));
    EXPECT_EQ(studyNode.children[3]->text, QStringLiteral("Study time*: 10:30:00"));
    EXPECT_EQ(studyNode.children[4]->text, QStringLiteral("Modalities in Study*: CT"));
    const Node& seriesNode = *studyNode.children[5];
    EXPECT_EQ(seriesNode.text, QStringLiteral("0001: Series 1"));
    ASSERT_EQ(seriesNode.children.size(), 3u);
    EXPECT_EQ(seriesNode.children[2]->text, QStringLiteral("0001: /m/Zeta/1/1/1"));
    EXPECT_EQ(seriesNode.children[2]->level, ContentCheckTree::InstanceLevel);
}

// What the preview shows for each level.
TEST(ContentCheckTree, PreviewFilesOfEachLevel)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("P")}, 2, 3, 2);
    ContentCheckTree tree;
    tree.Fill(&content, nullptr);
    const auto patientFiles = ContentCheckTree::PreviewFiles(tree.Roots()[0].get());
    ASSERT_EQ(patientFiles.size(), 6u); // the first image of each of the six series
    EXPECT_EQ(patientFiles[0], QStringLiteral("/m/P/1/1/1"));
    EXPECT_EQ(patientFiles[5], QStringLiteral("/m/P/2/3/1"));
    const Node* study = Find(tree, content.patients[0]->at(1).get());
    EXPECT_EQ(ContentCheckTree::PreviewFiles(study).size(), 3u);
    const Node* series = Find(tree, content.patients[0]->at(1)->at(2).get());
    EXPECT_EQ(ContentCheckTree::PreviewFiles(series), (std::vector<QString>{"/m/P/2/3/1", "/m/P/2/3/2"}));
    EXPECT_EQ(ContentCheckTree::PreviewFiles(series->children.back().get()), (std::vector<QString>{"/m/P/2/3/2"}));
    EXPECT_TRUE(ContentCheckTree::PreviewFiles(tree.Roots()[0]->children[0].get()).empty());
    EXPECT_TRUE(ContentCheckTree::PreviewFiles(nullptr).empty());
}

TEST(ContentTreeModel, PassesTheModelTesterThroughFillChecksAndSelectAll)
{
    DcmMediaContent content(1, {});
    wizardtest::Fill(content, {QStringLiteral("B"), QStringLiteral("A")}, 2, 2, 3, false);
    CTarnwickLanguage language;
    ContentTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Fill(&content, &language);
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex patientA = model.index(0, 0);
    EXPECT_EQ(patientA.data().toString(), QStringLiteral("A"));
    EXPECT_EQ(patientA.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(patientA) & Qt::ItemIsUserCheckable);
    const QModelIndex infoLine = model.index(0, 0, patientA);
    EXPECT_FALSE(infoLine.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(infoLine) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(infoLine, Qt::Checked, Qt::CheckStateRole));

    // Checking an instance announces the instance and each ancestor that changed.
    const QModelIndex study = model.index(3, 0, patientA);
    const QModelIndex series = model.index(5, 0, study);
    const QModelIndex instance = model.index(2, 0, series);
    ASSERT_EQ(model.NodeAt(instance)->level, ContentCheckTree::InstanceLevel);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(instance, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(patientA.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);

    model.SetAll(true);
    model.WriteBack();
    EXPECT_EQ(content.GetSelectedInstanceCount(), 24);
    model.SetAll(false);
    model.Fill(&content, &language); // the flags, not the boxes, decide a new fill
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
}

// A medium's texts are data, never a format or markup.
TEST(ContentTreeModel, TextsFromTheMediumArePlain)
{
    DcmMediaContent content(1, {});
    DcmPatient* patient = wizardtest::AddPatient(content, QStringLiteral("<img src=\"/etc/passwd\">%1%n"));
    wizardtest::AddStudy(*patient, QStringLiteral("%2 <b>x</b>"));
    ContentTreeModel model;
    model.Fill(&content, nullptr);
    const QModelIndex index = model.index(0, 0);
    EXPECT_EQ(index.data().toString(), QStringLiteral("<img src=\"/etc/passwd\">%1%n"));
    EXPECT_EQ(model.index(3, 0, index).data().toString(), QStringLiteral("0001: %2 <b>x</b>"));
    const QString tip = index.data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img")));
}

} // namespace
