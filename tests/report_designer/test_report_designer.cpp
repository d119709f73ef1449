#include <QTest>

class TestReportDesigner : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestReportDesigner)
#include "test_report_designer.moc"
