#pragma once

#include <QObject>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

// Each file of this test holds the QtTest classes of one group of widgets; main() runs
// every class in one QApplication, because the web engine starts only once per process.
namespace velmora::ui::test {

struct TestClass {
    const char* name;
    std::function<int(int argc, char** argv)> run;
};

template <typename T>
TestClass Make(const char* name) {
    return {name, [](int argc, char** argv) {
                T test;
                return QTest::qExec(&test, argc, argv);
            }};
}

void AddTabStripTests(std::vector<TestClass>& classes);
void AddControlTests(std::vector<TestClass>& classes);
void AddWebViewTests(std::vector<TestClass>& classes);
void AddResultViewTests(std::vector<TestClass>& classes);

}  // namespace velmora::ui::test
