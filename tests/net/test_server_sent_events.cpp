// The event-stream reader on the shapes servers really send, cut into pieces
// at every possible place.
#include "net/ServerSentEvents.h"

#include <QTest>
#include <string>
#include <vector>

using Events = std::vector<std::string>;
Q_DECLARE_METATYPE(Events)

class TestServerSentEvents : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void events_whatever_the_cut_data();
    void events_whatever_the_cut();
};

void TestServerSentEvents::events_whatever_the_cut_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Events>("events");
    QTest::newRow("one event a chunk")
        << QByteArray("data: {\"a\":1}\n\ndata: [DONE]\n\n") << Events{"{\"a\":1}", "[DONE]"};
    QTest::newRow("CRLF lines") << QByteArray("data: one\r\n\r\ndata: two\r\n\r\n") << Events{"one", "two"};
    QTest::newRow("CR lines") << QByteArray("data: one\r\rdata: two\r\r") << Events{"one", "two"};
    QTest::newRow("keep-alive comments and other fields")
        << QByteArray(": ping\n\nevent: message\nid: 7\nretry: 100\ndata: x\n\n") << Events{"x"};
    QTest::newRow("data lines of one event joined")
        << QByteArray("data: a\ndata:b\ndata:  c\n\n") << Events{"a\nb\n c"};
    QTest::newRow("empty data is an event") << QByteArray("data\n\ndata:\n\n") << Events{"", ""};
    QTest::newRow("no blank line yet: nothing") << QByteArray("data: not yet") << Events{};
    QTest::newRow("UTF-8 text") << QByteArray("data: {\"c\":\"h\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xb1\"}\n\n")
                                << Events{"{\"c\":\"h\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xb1\"}"};
}

// Whatever the cut, the same events come out.
void TestServerSentEvents::events_whatever_the_cut() {
    QFETCH(QByteArray, stream);
    QFETCH(Events, events);
    for (int cut = 0; cut <= stream.size(); ++cut) {
        ServerSentEvents reader;
        Events got = reader.feed(stream.constData(), static_cast<std::size_t>(cut));
        const Events rest =
            reader.feed(stream.constData() + cut, static_cast<std::size_t>(stream.size() - cut));
        got.insert(got.end(), rest.begin(), rest.end());
        QVERIFY2(got == events, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // One byte at a time.
    ServerSentEvents reader;
    Events got;
    for (const char c : stream) {
        const Events some = reader.feed(&c, 1);
        got.insert(got.end(), some.begin(), some.end());
    }
    QVERIFY(got == events);
}

QTEST_GUILESS_MAIN(TestServerSentEvents)
#include "test_server_sent_events.moc"
