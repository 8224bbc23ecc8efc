#include "core/Logger.h"
#include "generation/CharacterMasks.h"
#include "generation/Hyphenator.h"
#include "generation/PassageCache.h"
#include "generation/SyllableTable.h"
#include "generation/TextAnalyserSignals.h"
#include "generation/TextAnalyzer.h"
#include "generation/TextScanner.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <random>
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

bool plain_space(char32_t code) {
    return QChar::isSpace(code) || (code >= 0x1C && code <= 0x1F);
}

bool word_character(char32_t code) {
    return code == U'_' || QChar::isLetterOrNumber(code);
}

// One word hyphenated on its own, with no cache: lower-cased, its word
// characters kept, one syllable more than its hyphenation points.
int plain_syllables(const QString& word) {
    QString kept;
    for (const char32_t code : word.toLower().toUcs4()) {
        if (word_character(code))
            kept += QString::fromUcs4(&code, 1);
    }
    return Hyphenator::instance().hyphenation_points(kept) + 1;
}

// The words of a text (runs between white space with a word character) and
// their syllables, every occurrence hyphenated separately.
std::pair<int, int> plain_words_and_syllables(const QString& text) {
    int words = 0;
    int syllables = 0;
    QString word;
    const auto close = [&] {
        if (!word.isEmpty()) {
            ++words;
            syllables += plain_syllables(word);
        }
        word.clear();
    };
    for (const char32_t code : text.toUcs4()) {
        if (plain_space(code))
            close();
        else if (word_character(code))
            word += QString::fromUcs4(&code, 1);
    }
    close();
    return {words, syllables};
}

// What an analyser says of a text, with the sentences floored at one as shown.
TextFigures analysed(const QString& text) {
    TextAnalyzer analyzer(text, QStringLiteral("English"));
    TextFigures figures;
    figures.words = analyzer.word_count();
    figures.syllables = analyzer.syllable_count();
    figures.sentences = analyzer._count_sentence();
    figures.chars = analyzer._count_char();
    figures.letters = analyzer._count_letter();
    return figures;
}

// The text read in one piece, with no piece of it known before, and each
// word hyphenated on its own.
TextFigures plainly(const QString& text) {
    TextScanner scanner;
    scanner.add(text);
    TextFigures figures = scanner.figures().front();
    figures.sentences = std::max(1, figures.sentences);
    std::tie(figures.words, figures.syllables) = plain_words_and_syllables(text);
    return figures;
}

QByteArray describe(const TextFigures& figures) {
    return QStringLiteral("%1 words, %2 syllables, %3 sentences, %4 chars, %5 letters")
        .arg(figures.words)
        .arg(figures.syllables)
        .arg(figures.sentences)
        .arg(figures.chars)
        .arg(figures.letters)
        .toUtf8();
}

// Pieces of text the analysis reads differently: cases, scripts, marks with
// and without white space after them, wide and zero-width spaces, pairs of
// surrogates, combining marks, tags, numbers and abbreviations.
const QStringList FRAGMENTS = {
    QStringLiteral("The"),
    QStringLiteral("committee"),
    QStringLiteral("ONLY"),
    QStringLiteral("only"),
    QStringLiteral("Readability"),
    QStringLiteral("university"),
    QStringLiteral("ability"),
    QStringLiteral("\u0130stanbul"),
    QStringLiteral("\u043f\u0440\u0438\u0432\u0435\u0442"),
    QStringLiteral("cafe\u0301"),
    QStringLiteral("na\u00efve"),
    QStringLiteral("\U0001D400\U0001D401"),
    QStringLiteral("\U0001F355"),
    QStringLiteral("2024"),
    QStringLiteral("3.14"),
    QStringLiteral("snake_case"),
    QStringLiteral("p.m."),
    QStringLiteral("Dr."),
    QStringLiteral("<p>Hello"),
    QStringLiteral("world</p>"),
    QStringLiteral("end.Next"),
    QStringLiteral("\u4f60\u597d\u3002"),
    QStringLiteral("x\u00b2"),
    QStringLiteral("\u2014"),
    QStringLiteral("communication"),
    QStringLiteral("particularly"),
    QStringLiteral("STRAIGHTFORWARD"),
    QStringLiteral("one\u200btwo"),
    QStringLiteral("\u00c9cole"),
};
const QStringList MARKS = {
    QStringLiteral("."),  QStringLiteral("!"), QStringLiteral("?"), QStringLiteral("..."),
    QStringLiteral("?!"), QStringLiteral(","), QStringLiteral(";"), QString()};
const QStringList SPACES = {QStringLiteral(" "),      QStringLiteral(" "),      QStringLiteral(" "),
                            QStringLiteral("\n"),     QStringLiteral("\n\n"),   QStringLiteral("\t"),
                            QStringLiteral("\u00a0"), QStringLiteral("\u2028"), QStringLiteral("\r\n"),
                            QStringLiteral("  ")};

// A deterministic text of about `words` words drawn from the fragments above.
QString varied_text(int words, unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](const QStringList& list) {
        return list.at(static_cast<qsizetype>(random() % static_cast<unsigned>(list.size())));
    };
    QString text;
    for (int i = 0; i < words; ++i) {
        text += pick(FRAGMENTS);
        if (random() % 4 == 0)
            text += pick(MARKS);
        text += pick(SPACES);
    }
    return text;
}

// Every figure counted plainly, code point by code point: characters are what
// is not white space, letters the word characters, and sentences the runs
// `\w[^.!?]*[.!?]*` with more than two words that hold a word character.
TextFigures plain_figures(const QString& text) {
    TextFigures figures;
    std::tie(figures.words, figures.syllables) = plain_words_and_syllables(text);
    const QList<uint> codes = text.toUcs4();
    const auto is_mark = [](char32_t code) { return code == U'.' || code == U'!' || code == U'?'; };
    for (const char32_t code : codes) {
        figures.chars += plain_space(code) ? 0 : 1;
        figures.letters += word_character(code) ? 1 : 0;
    }
    for (qsizetype at = 0; at < codes.size();) {
        if (!word_character(codes[at])) {
            ++at;
            continue;
        }
        int words = 0;
        bool in_word = false;
        for (; at < codes.size() && !is_mark(codes[at]); ++at) {
            if (plain_space(codes[at])) {
                words += in_word ? 1 : 0;
                in_word = false;
            } else if (word_character(codes[at])) {
                in_word = true;
            }
        }
        words += in_word ? 1 : 0;
        while (at < codes.size() && is_mark(codes[at]))
            ++at;
        figures.sentences += words > 2 ? 1 : 0;
    }
    return figures;
}

// A random text of `length` characters or so that leans on what the scanner
// reads differently: ASCII words of every length to past 16 letters in any
// case, marks and other characters before, inside and after words, white
// space of every kind, and characters beyond ASCII now and then.
QString random_text(int length, unsigned seed, bool beyond_ascii_too = true) {
    std::mt19937 random(seed);
    const auto below = [&random](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    const QString others = QStringLiteral(",;:'\"()-/<>#&*");
    const QStringList beyond_ascii = {
        QStringLiteral("\u00e9"),     QStringLiteral("\u00dc"), QStringLiteral("\u00a0"),
        QStringLiteral("\u2028"),     QStringLiteral("\u200b"), QStringLiteral("\u0301"),
        QStringLiteral("\U0001D400"), QStringLiteral("\u4f60"), QStringLiteral("\u0130"),
        QStringLiteral("\u3002"),     QStringLiteral("\u0085"), QStringLiteral("\U0001F355")};
    const QStringList spaces = {QStringLiteral(" "),    QStringLiteral(" "),  QStringLiteral(" "),
                                QStringLiteral(" "),    QStringLiteral("\n"), QStringLiteral("\t"),
                                QStringLiteral("\r\n"), QStringLiteral("  "), QStringLiteral("\x0b"),
                                QStringLiteral("\x1c")};
    QString text;
    while (text.size() < length) {
        const int roll = below(100);
        if (roll < 55) {
            // A word: mostly short, sometimes around and past 16 letters.
            const int letters = below(10) == 0 ? 12 + below(10) : 1 + below(9);
            for (int i = 0; i < letters; ++i) {
                const int kind = below(40);
                text += kind == 0   ? QChar(u'_')
                        : kind < 3  ? QChar(u'0' + below(10))
                        : kind < 10 ? QChar(u'A' + below(26))
                                    : QChar(u'a' + below(26));
            }
        } else if (roll < 78) {
            text += spaces.at(below(static_cast<int>(spaces.size())));
        } else if (roll < 86) {
            text += QStringLiteral(".!?").at(below(3));
        } else if (roll < 95 || !beyond_ascii_too) {
            text += others.at(below(static_cast<int>(others.size())));
        } else {
            text += beyond_ascii.at(below(static_cast<int>(beyond_ascii.size())));
        }
    }
    return text;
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
    void fast_path_matches_plain_hyphenation_data();
    void fast_path_matches_plain_hyphenation();
    void edited_text_matches_a_fresh_reading_data();
    void edited_text_matches_a_fresh_reading();
    void syllable_table_agrees_with_the_patterns();
    void figures_match_a_plain_reading_data();
    void figures_match_a_plain_reading();
    void character_kinds_agree_between_methods_data();
    void character_kinds_agree_between_methods();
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

void TestTextAnalyzer::fast_path_matches_plain_hyphenation_data() {
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("empty") << QString();
    QTest::newRow("short words") << QStringLiteral("The cat sat on the mat.");
    QTest::newRow("first run has two words") << QStringLiteral("Hello there. How are you today?");
    QTest::newRow("three short sentences") << QStringLiteral("We went out. It was fun. Then we came home and had tea with mum.");
    QTest::newRow("runs of marks") << QStringLiteral("Wait... what?! Really?!");
    QTest::newRow("abbreviations") << QStringLiteral("Dr. Smith met Mr. Jones at 5 p.m. on Friday.");
    QTest::newRow("marks before wide spaces") << QStringLiteral("One two three.\u00a0Four five six!\u2028Seven eight nine? Ten");
    QTest::newRow("marks before line breaks") << QStringLiteral("First line here.\nsecond line here.\r\nThird one and more.\n\n");
    QTest::newRow("sentence over paragraphs") << QStringLiteral("A title without a mark\n\nThen the text goes on. Here.");
    QTest::newRow("same sentence twice") << QStringLiteral("The cat sat on it. The cat sat on it. The cat sat on it.");
    QTest::newRow("mixed case of one word") << QStringLiteral("Only ONLY only oNLY. University UNIVERSITY.");
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul and istanbul. \u0130STANBUL.");
    QTest::newRow("HTML paragraphs") << QStringLiteral("<h2>Why cats sleep</h2>\n<p>Cats sleep a lot. They rest for most of the day.</p>");
    QTest::newRow("Russian") << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b\u0430? \u0412\u0441\u0451 \u0445\u043e\u0440\u043e\u0448\u043e.");
    QTest::newRow("letters beyond the BMP") << QStringLiteral("\U0001D400\U0001D401\U0001D402 word. \U0001F355 so much.");
    QTest::newRow("below 0") << QStringLiteral("Researchers discovered that regular physical activity significantly improves memory and concentration in older adults.");
    // clang-format on
    QTest::newRow("large varied text") << varied_text(20000, 7);
}

// The analysis reads a text in pieces, looks each distinct word up once and
// keeps what it measured; every figure must be the one a plain reading gives,
// cold, warm and once more with nothing known.
void TestTextAnalyzer::fast_path_matches_plain_hyphenation() {
    QFETCH(QString, text);
    const TextFigures expected = plainly(text);
    PassageCache::instance().clear();
    Hyphenator::instance().clear_cache();
    const TextFigures cold = analysed(text);
    QVERIFY2(cold == expected, describe(cold) + " instead of " + describe(expected));
    const TextFigures warm = analysed(text);
    QVERIFY2(warm == expected, describe(warm) + " instead of " + describe(expected));
    PassageCache::instance().clear();
    const TextFigures words_known = analysed(text);
    QVERIFY2(words_known == expected, describe(words_known) + " instead of " + describe(expected));
}

void TestTextAnalyzer::edited_text_matches_a_fresh_reading_data() {
    QTest::addColumn<QString>("removed");  // taken out at the middle (after `at`), empty: none
    QTest::addColumn<QString>("inserted"); // then put there
    QTest::newRow("letter typed") << QString() << QStringLiteral("e");
    QTest::newRow("space typed") << QString() << QStringLiteral(" ");
    QTest::newRow("sentence ended") << QString() << QStringLiteral(". ");
    QTest::newRow("mark without space") << QString() << QStringLiteral("!");
    QTest::newRow("mark before a wide space") << QString() << QStringLiteral("?\u00a0");
    QTest::newRow("paragraph break") << QString() << QStringLiteral("\n\n");
    QTest::newRow("sentence end removed") << QStringLiteral(". ") << QString();
    QTest::newRow("space after a mark replaced") << QStringLiteral(". ") << QStringLiteral(".x");
    QTest::newRow("mark after a mark") << QStringLiteral(". ") << QStringLiteral(".. ");
}

// Typing in a measured text: the pieces kept from before and the new ones
// add up to what a fresh reading of the edited text gives.
void TestTextAnalyzer::edited_text_matches_a_fresh_reading() {
    QFETCH(QString, removed);
    QFETCH(QString, inserted);
    const QString text = varied_text(3000, 11) + QStringLiteral("Last words of the text. ");
    analysed(text);
    QString edited = text;
    for (qsizetype at = text.size() / 2; at < text.size(); at = at * 9 / 8 + 1) {
        if (!removed.isEmpty()) {
            const qsizetype found = edited.indexOf(removed, at);
            QVERIFY(found >= 0);
            edited.replace(found, removed.size(), inserted);
        } else {
            edited.insert(at, inserted);
        }
        const TextFigures expected = plainly(edited);
        const TextFigures figures = analysed(edited);
        QVERIFY2(figures == expected, describe(figures) + " instead of " + describe(expected));
    }
}

// The table counted at build time stands for the patterns: every word must
// count as the patterns count it now, and be found by the lookup.
void TestTextAnalyzer::syllable_table_agrees_with_the_patterns() {
    QVERIFY(SyllableTable::begin() != SyllableTable::end());
    const char* previous = "";
    for (const SyllableTable::Entry* entry = SyllableTable::begin(); entry != SyllableTable::end(); ++entry) {
        const QString word = QString::fromLatin1(entry->word);
        QVERIFY2(std::strcmp(previous, entry->word) < 0, entry->word);
        QCOMPARE(entry->syllables, Hyphenator::instance().hyphenation_points(word) + 1);
        QCOMPARE(SyllableTable::syllables(word), entry->syllables);
        previous = entry->word;
    }
    QCOMPARE(SyllableTable::syllables(QStringLiteral("Only")), -1);
    QCOMPARE(SyllableTable::syllables(QStringLiteral("unlistedword")), -1);
}

void TestTextAnalyzer::figures_match_a_plain_reading_data() {
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("16 and 17 letters") << QStringLiteral("Abcdefghijklmnop abcdefghijklmnopq ABCDEFGHIJKLMNOP. Abcdefghijklmnop!");
    QTest::newRow("word ends at the end") << QStringLiteral("one two three four five six seven eight nine");
    QTest::newRow("marks and others after words") << QStringLiteral("Yes, no; maybe... (quite) sure?! \"Quoted.\" Done.) Next one here.");
    QTest::newRow("marks mixed with others") << QStringLiteral("one two three.) four five six?\" seven eight nine!, ten eleven twelve.");
    QTest::newRow("others before words") << QStringLiteral("(one (two <p>three #four five");
    QTest::newRow("runs split by others") << QStringLiteral("don't won't can't it's end.Next a-b-c x/y/z snake_case_word 3.14");
    QTest::newRow("beyond ASCII inside words") << QStringLiteral("caf\u00e9 na\u00efve \u00c9cole stra\u00dfe abc\u4f60def \u0130stanbul abc\U0001D400def.");
    QTest::newRow("long runs of white space") << QStringLiteral("one                    two\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nthree. four\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t five");
    QTest::newRow("separators below the space") << QStringLiteral("one\x1ctwo\x1dthree\x1e" "four\x1f" "five\x0bsix\x0cseven.");
    // clang-format on
    for (unsigned seed = 1; seed <= 6; ++seed)
        QTest::addRow("random text %u", seed) << random_text(20000, seed);
    // All in ASCII: read from the masks alone, not character by character.
    for (unsigned seed = 1; seed <= 4; ++seed)
        QTest::addRow("random ASCII text %u", seed) << random_text(20000, seed, false);
}

// The scanner counts pieces all in ASCII from masks of their characters and
// reads the others character by character, most words 16 characters at a
// time; its figures, of a whole text, of a piece of a longer one and through
// the passage cache, must be those of a plain reading.
void TestTextAnalyzer::figures_match_a_plain_reading() {
    QFETCH(QString, text);
    const TextFigures expected = plain_figures(text);
    {
        TextScanner scanner;
        scanner.add(text);
        const TextFigures scanned = scanner.figures().front();
        QVERIFY2(scanned == expected, describe(scanned) + " instead of " + describe(expected));
    }
    // A piece may be read past its end, which must count for nothing.
    for (qsizetype cut = 1; cut < text.size(); cut = cut * 3 / 2 + 7) {
        const QString piece = text.left(cut);
        TextScanner scanner;
        scanner.add(QStringView(text).left(cut), text.size() - cut);
        const TextFigures scanned = scanner.figures().front();
        const TextFigures plain = plain_figures(piece);
        QVERIFY2(scanned == plain,
                 describe(scanned) + " instead of " + describe(plain) + " at " + QByteArray::number(cut));
    }
    TextFigures floored = expected;
    floored.sentences = std::max(1, floored.sentences);
    PassageCache::instance().clear();
    Hyphenator::instance().clear_cache();
    const TextFigures cold = analysed(text);
    QVERIFY2(cold == floored, describe(cold) + " instead of " + describe(floored));
    const TextFigures warm = analysed(text);
    QVERIFY2(warm == floored, describe(warm) + " instead of " + describe(floored));
}

void TestTextAnalyzer::character_kinds_agree_between_methods_data() {
    QTest::addColumn<QString>("text");
    QString ascii;
    for (char16_t unit = 0; unit < 0x80; ++unit)
        ascii += QChar(unit);
    QTest::newRow("every ASCII character") << ascii;
    // Characters whose low byte looks like ASCII, and units past 0x7FFF,
    // which signed packing turns negative.
    QString beyond;
    for (const char16_t unit : {0x80, 0xA0, 0xFF, 0x100, 0x120, 0x12E, 0x15F, 0x7F2E, 0x7FFF, 0x8000, 0x8020,
                                0xD835, 0xDC00, 0xFF0E, 0xFF1F, 0xFFFF})
        beyond += QChar(unit) + QStringLiteral("a.");
    QTest::newRow("beyond ASCII") << beyond;
    QTest::newRow("random text") << random_text(4096, 3);
}

// However the processor works the kinds out, they are those read character by
// character: each method this processor has is compared with the plain one.
void TestTextAnalyzer::character_kinds_agree_between_methods() {
    QFETCH(QString, text);
    using Method = CharacterMasks::Method;
    while (text.size() % 64 != 0)
        text += QLatin1Char(' ');
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype at = 0; at < text.size(); at += 64) {
        const CharacterMasks::Window plain = CharacterMasks::window_at(units + at, Method::Plain);
        for (const Method method : {Method::Sse2, Method::Avx2}) {
            if (!CharacterMasks::is_available(method))
                continue;
            const CharacterMasks::Window window = CharacterMasks::window_at(units + at, method);
            const quint64 ascii = ~plain.non_ascii;
            QCOMPARE(window.non_ascii, plain.non_ascii);
            // Of a character beyond ASCII only its non_ascii bit counts.
            QCOMPARE(window.space & ascii, plain.space);
            QCOMPARE(window.word & ascii, plain.word);
            QCOMPARE(window.mark & ascii, plain.mark);
        }
        QCOMPARE(CharacterMasks::marks_at(units + at) & ~plain.non_ascii, plain.mark);
    }
}

QTEST_GUILESS_MAIN(TestTextAnalyzer)
#include "test_text_analyzer.moc"
