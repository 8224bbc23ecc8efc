#include "core/Logger.h"
#include "generation/Hyphenator.h"
#include "generation/TextAnalyserSignals.h"
#include "generation/TextAnalyzer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <thread>
#include <vector>

namespace {
QString log_text() {
    QFile file(logger().file_path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A sentence of about `words` words, each word new to the syllable cache.
QString fresh_sentence(int seed, int words) {
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << QStringLiteral("word%1x%2y").arg(seed).arg(i);
    return parts.join(QLatin1Char(' ')) + QLatin1Char('.');
}
} // namespace

class TestTextAnalyzer : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void bands_data();
    void bands();
    void rounding_data();
    void rounding();
    void syllables_data();
    void syllables();
    void counts_data();
    void counts();
    void scores_data();
    void scores();
    void signals_carry_results();
    void supported_languages_data();
    void supported_languages();
    void unsupported_language_is_logged();
    void analyses_on_several_threads_agree();
};

void TestTextAnalyzer::initTestCase() {
    TestEnvironment::require_scratch_home();
    QVERIFY2(Hyphenator::instance().is_loaded(), "the US English hyphenation patterns are not installed");
}

void TestTextAnalyzer::bands_data() {
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");
    QTest::newRow("100 top included") << 100.0 << "Very Easy"
                                      << "#008000";
    QTest::newRow("90") << 90.0 << "Very Easy"
                        << "#008000";
    QTest::newRow("89.5") << 89.5 << "Easy"
                          << "#90EE90";
    QTest::newRow("80") << 80.0 << "Easy"
                        << "#90EE90";
    QTest::newRow("79.99") << 79.99 << "Fairly Easy"
                           << "#90EE90";
    QTest::newRow("70") << 70.0 << "Fairly Easy"
                        << "#90EE90";
    QTest::newRow("69.99") << 69.99 << "Standard"
                           << "#FFFF00";
    QTest::newRow("60") << 60.0 << "Standard"
                        << "#FFFF00";
    QTest::newRow("50") << 50.0 << "Fairly Difficult"
                        << "#FFA500";
    QTest::newRow("49.99") << 49.99 << "Difficult"
                           << "#FF0000";
    QTest::newRow("30") << 30.0 << "Difficult"
                        << "#FF0000";
    QTest::newRow("29.99") << 29.99 << "Very Confusing"
                           << "#8B0000";
    QTest::newRow("0") << 0.0 << "Very Confusing"
                       << "#8B0000";
    QTest::newRow("100.01 above every band") << 100.01 << ""
                                             << "";
    QTest::newRow("-0.5 below every band") << -0.5 << ""
                                           << "";
    QTest::newRow("206.84 empty text") << 206.84 << ""
                                       << "";
}

void TestTextAnalyzer::bands() {
    QFETCH(double, score);
    QFETCH(QString, label);
    QFETCH(QString, color);
    const Score result = TextAnalyzer::_get_difficulty_color(score);
    QCOMPARE(result.label, label);
    QCOMPARE(result.color, color);
    QCOMPARE(result.value, score);
}

void TestTextAnalyzer::rounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    QTest::newRow("half up") << 2.25 << 1 << 2.3;
    QTest::newRow("below half") << 2.24 << 1 << 2.2;
    QTest::newRow("float just above half") << 116.14500000000001 << 2 << 116.15;
    QTest::newRow("empty text score") << 206.835 << 2 << 206.84;
    QTest::newRow("negative half away from zero") << -2.25 << 1 << -2.3;
    QTest::newRow("negative floors after the signed half") << -12.34 << 1 << -12.4;
    QTest::newRow("tiny negative") << -0.004 << 2 << -0.01;
    QTest::newRow("whole") << 6.0 << 1 << 6.0;
}

void TestTextAnalyzer::rounding() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    const double rounded = TextAnalyzer::round_half_away(value, decimals);
    QCOMPARE(rounded, expected);
    QVERIFY(!std::signbit(rounded) || expected < 0);
}

void TestTextAnalyzer::syllables_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("syllables");
    QTest::newRow("only") << "only" << 2;
    QTest::newRow("capitals lower-cased") << "ONLY" << 2;
    QTest::newRow("first letter alone is no syllable") << "ability" << 3;
    QTest::newRow("university") << "University" << 4;
    QTest::newRow("readability") << "readability" << 4;
    QTest::newRow("short word") << "cat" << 1;
    QTest::newRow("you") << "you" << 1;
    QTest::newRow("dotted capital I") << QStringLiteral("İstanbul") << 3;
    QTest::newRow("other script") << QStringLiteral("привет") << 1;
    QTest::newRow("digits") << "2024" << 1;
    QTest::newRow("underscore") << "__init__" << 1;
    QTest::newRow("long word") << QStringLiteral("syllable").repeated(40) << 120;
    QTest::newRow("empty") << "" << 0;
}

void TestTextAnalyzer::syllables() {
    QFETCH(QString, word);
    QFETCH(int, syllables);
    QCOMPARE(Hyphenator::instance().syllables(word), syllables);
    // A second look comes from the cache and must agree.
    QCOMPARE(Hyphenator::instance().syllables(word), syllables);
}

void TestTextAnalyzer::counts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("sentences");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("letters");
    QTest::addColumn<int>("syllables");
    // clang-format off
    QTest::newRow("empty") << "" << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("white space only") << QStringLiteral(" \t\n\u00a0\u3000 ") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("short words") << "The cat sat on the mat." << 6 << 1 << 18 << 17 << 6;
    QTest::newRow("first run has two words") << "Hello there. How are you today?" << 6 << 1 << 26 << 24 << 8;
    QTest::newRow("punctuation is no letter") << "Hi, you!" << 2 << 1 << 7 << 5 << 2;
    QTest::newRow("three short sentences") << "We went out. It was fun. Then we came home and had tea with mum."
                                           << 15 << 3 << 50 << 47 << 15;
    QTest::newRow("wide white space") << QStringLiteral("one\u00a0two\u2028three\u3000four five")
                                      << 5 << 1 << 19 << 19 << 5;
    QTest::newRow("zero-width space is no space") << QStringLiteral("one\u200btwo three") << 2 << 1 << 12 << 11 << 3;
    QTest::newRow("line breaks") << "First line here\nsecond line here.\r\nThird one." << 8 << 1 << 37 << 35 << 9;
    QTest::newRow("emoji is one char, no letter") << QStringLiteral("I love \U0001F355 so much.") << 4 << 1 << 13 << 11 << 4;
    QTest::newRow("combining mark is no letter") << QStringLiteral("cafe\u0301 noir") << 2 << 1 << 9 << 8 << 2;
    QTest::newRow("letters beyond the BMP") << QStringLiteral("\U0001D400\U0001D401\U0001D402 word") << 2 << 1 << 7 << 7 << 2;
    QTest::newRow("digits and underscore are letters") << QStringLiteral("snake_case 42 x\u00b2") << 3 << 1 << 14 << 14 << 4;
    QTest::newRow("decimal point splits runs") << "3.14 is pi." << 3 << 1 << 9 << 7 << 3;
    QTest::newRow("runs of marks") << "Wait... what?! Really?!" << 3 << 1 << 21 << 14 << 5;
    QTest::newRow("abbreviations") << "Dr. Smith met Mr. Jones at 5 p.m. on Friday." << 10 << 2 << 35 << 30 << 11;
    QTest::newRow("HTML tags") << "<p>Hello <b>world</b> again.</p>" << 3 << 1 << 30 << 19 << 4;
    QTest::newRow("HTML paragraphs") << "<h2>Why cats sleep</h2>\n<p>Cats sleep a lot. They rest for most of the day.</p>"
                                     << 14 << 2 << 66 << 54 << 14;
    QTest::newRow("Russian") << QStringLiteral("Привет, как дела? Всё хорошо у меня.") << 7 << 2 << 30 << 27 << 7;
    QTest::newRow("Greek") << QStringLiteral("Η γάτα κάθεται στο χαλί. Ο σκύλος τρέχει γρήγορα στον κήπο.")
                           << 11 << 2 << 49 << 47 << 11;
    QTest::newRow("Arabic") << QStringLiteral("القطة تجلس على السجادة. الكلب يركض بسرعة في الحديقة.")
                            << 9 << 2 << 44 << 42 << 9;
    QTest::newRow("Hindi vowel signs are marks") << QStringLiteral("नमस्ते दुनिया, आप कैसे हैं?") << 5 << 1 << 23 << 12 << 5;
    QTest::newRow("Chinese full stops end nothing") << QStringLiteral("你好世界。今天天气很好。") << 1 << 1 << 12 << 10 << 1;
    QTest::newRow("Japanese") << QStringLiteral("今日は良い天気です。散歩に行きましょう！") << 1 << 1 << 20 << 18 << 1;
    // clang-format on
}

void TestTextAnalyzer::counts() {
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, sentences);
    QFETCH(int, chars);
    QFETCH(int, letters);
    QFETCH(int, syllables);
    TextAnalyzer analyzer(text, QStringLiteral("English"));
    QCOMPARE(analyzer.word_count(), words);
    QCOMPARE(analyzer._count_sentence(), sentences);
    QCOMPARE(analyzer._count_char(), chars);
    QCOMPARE(analyzer._count_letter(), letters);
    QCOMPARE(analyzer.syllable_count(), syllables);
}

void TestTextAnalyzer::scores_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("label");
    // Each score follows from the word, sentence and syllable counts in the
    // comment: 206.835 - 1.015 * words/sentences - 84.6 * syllables/words.
    // clang-format off
    QTest::newRow("white space only") << " \n\t " << 206.84 << "";
    QTest::newRow("above 100: 6 words, 1 sentence, 6 syllables") << "The cat sat on the mat." << 116.15 << "";
    QTest::newRow("Very Easy: 16, 1, 17")
        << "The quick brown fox jumps over the lazy dog while the farmer watches from the gate." << 97.54 << "Very Easy";
    QTest::newRow("Easy: 16, 1, 21")
        << "She walked to the market early in the morning and bought fresh bread for her family." << 80.62 << "Easy";
    QTest::newRow("Fairly Easy: 14, 1, 19")
        << "The children laughed as the puppy chased its tail around the garden all afternoon." << 74.19 << "Fairly Easy";
    QTest::newRow("Standard: 15, 1, 22")
        << "Every morning my neighbour walks her little dog along the river before going to work." << 64.71 << "Standard";
    QTest::newRow("Fairly Difficult: 16, 1, 25")
        << "The weather forecast predicted heavy rain, so the children stayed inside and played quiet games together."
        << 55.24 << "Fairly Difficult";
    QTest::newRow("Difficult: 15, 1, 25")
        << "The teacher explained the lesson slowly so that every student could follow the simple examples."
        << 47.79 << "Difficult";
    QTest::newRow("Very Confusing: 14, 1, 30")
        << "The committee reviewed the proposal carefully before recommending several important changes to the budget."
        << 14.97 << "Very Confusing";
    QTest::newRow("below 0: 14, 1, 35")
        << "Researchers discovered that regular physical activity significantly improves memory and concentration "
           "in older adults." << -18.88 << "";
    QTest::newRow("Russian: 7, 2, 7") << QStringLiteral("Привет, как дела? Всё хорошо у меня.") << 118.68 << "";
    // clang-format on
}

void TestTextAnalyzer::scores() {
    QFETCH(QString, text);
    QFETCH(double, score);
    QFETCH(QString, label);
    TextAnalyzer analyzer(text, QStringLiteral("English"));
    const Score result = analyzer._evaluate();
    QCOMPARE(result.value, score);
    QCOMPARE(result.label, label);
    QCOMPARE(result, TextAnalyzer::_get_difficulty_color(score));
}

void TestTextAnalyzer::signals_carry_results() {
    TextAnalyzer analyzer(QStringLiteral("Hello there. How are you today?"), QStringLiteral("English"));
    QSignalSpy counted(analyzer.signal(), &TextAnalyserSignals::counted);
    QSignalSpy evaluated(analyzer.signal(), &TextAnalyserSignals::evaluated);

    QCOMPARE(analyzer._count_sentence(), 1);
    QCOMPARE(analyzer._count_char(), 26);
    QCOMPARE(analyzer._count_letter(), 24);
    const Score score = analyzer._evaluate();

    QCOMPARE(counted.count(), 3);
    QCOMPARE(counted.at(0).at(0).toDouble(), 1.0);
    QCOMPARE(counted.at(0).at(1).toString(), QStringLiteral("sentence"));
    QCOMPARE(counted.at(1).at(0).toDouble(), 26.0);
    QCOMPARE(counted.at(1).at(1).toString(), QStringLiteral("char"));
    // Letters are reported under the same kind word as characters.
    QCOMPARE(counted.at(2).at(0).toDouble(), 24.0);
    QCOMPARE(counted.at(2).at(1).toString(), QStringLiteral("char"));
    QCOMPARE(evaluated.count(), 1);
    QCOMPARE(evaluated.at(0).at(0).value<Score>(), score);
}

void TestTextAnalyzer::supported_languages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("supported");
    QTest::newRow("English") << "English" << true;
    QTest::newRow("French") << "French" << true;
    QTest::newRow("Italian") << "Italian" << true;
    QTest::newRow("Russian") << "Russian" << true;
    QTest::newRow("lower-case code") << "en" << true;
    QTest::newRow("German gives ge") << "German" << false;
    QTest::newRow("Spanish gives sp") << "Spanish" << false;
    QTest::newRow("Dutch gives du") << "Dutch" << false;
    QTest::newRow("Portuguese") << "Portuguese" << false;
    QTest::newRow("Chinese") << "Chinese" << false;
    QTest::newRow("Japanese") << "Japanese" << false;
    QTest::newRow("one letter") << "e" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextAnalyzer::supported_languages() {
    QFETCH(QString, language);
    QFETCH(bool, supported);
    QCOMPARE(TextAnalyzer::is_supported_language(language), supported);
}

void TestTextAnalyzer::unsupported_language_is_logged() {
    const TextAnalyzer german(QStringLiteral("Guten Tag."), QStringLiteral("German"));
    const TextAnalyzer french(QStringLiteral("Bonjour."), QStringLiteral("French"));
    const QString log = log_text();
    QVERIFY2(log.contains(QStringLiteral(" - INFO - This language German is not yet supported\n")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("This language French")));
}

void TestTextAnalyzer::analyses_on_several_threads_agree() {
    // Texts of words no other test used, so the threads fill the shared
    // syllable cache at the same time.
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts << fresh_sentence(i, 30) + QLatin1Char(' ') + fresh_sentence(i % 7, 12);
    const auto measure = [](const QString& text) {
        TextAnalyzer analyzer(text, QStringLiteral("English"));
        return std::make_pair(analyzer.syllable_count(), analyzer._evaluate().value);
    };
    std::vector<std::vector<std::pair<int, double>>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&texts, &result, &measure] {
            for (const QString& text : texts)
                result.push_back(measure(text));
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < texts.size(); ++i) {
        const auto expected = measure(texts.at(i));
        for (const auto& result : results)
            QCOMPARE(result.at(static_cast<size_t>(i)), expected);
    }
}

QTEST_GUILESS_MAIN(TestTextAnalyzer)
#include "test_text_analyzer.moc"
