// Numbers and SIP addresses: the reference vectors as tables.
#include <gtest/gtest.h>

#include "coeur/numero.h"
#include "coeur/table_appels.h"

namespace tarvenn::coeur {
namespace {

using Opt = std::optional<std::string>;

// The expected value is nullopt when the text holds no digit at all, as with "+", "abc" or an
// empty string. Short codes such as 3615 or *21# come back as typed.
TEST(Numero, NettoyerEtNormaliser) {
    struct Cas {
        std::string texte;
        std::string indicatif;
        Opt attendu;
    };
    // A leading 0 gives way to a country code: 0692 12 34 56 becomes +262692123456, yet 01 23 45
    // 67 89 takes +33 under the same +262 setting. An empty code, or one without its plus sign,
    // also ends in +33. A leading 00 becomes + in 00123456, while 0012345, one digit shorter,
    // stays as typed. A plus after the first character is dropped, so 1+2 gives 12.
    const std::vector<Cas> cas{
        {"0692 12 34 56", "+262", "+262692123456"},
        {"0262 12 34 56", "+262", "+262262123456"},
        {"0639 00 11 22", "+262", "+262639001122"},
        {"01 23 45 67 89", "+262", "+33123456789"},
        {"06 12 34 56 78", "+33", "+33612345678"},
        {"0590123456", "+590", "+590590123456"},
        {"0590123456", "", "+33590123456"},
        {"0590123456", "590", "+33590123456"},
        {"00 41 22 123 45 67", "+262", "+41221234567"},
        {"00123456", "+262", "+123456"},
        {"0012345", "+262", "0012345"},
        {"0033", "+262", "0033"},
        {"3615", "+262", "3615"},
        {"*21#", "+262", "*21#"},
        {"1", "+262", "1"},
        {"1+2", "+262", "12"},
        {"\u00a0+33 6 12\u202f34 56 78 ", "+262", "+33612345678"},
        {"+", "+262", std::nullopt},
        {"abc", "+262", std::nullopt},
        {"", "+262", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(normaliser_numero(c.texte, c.indicatif), c.attendu) << c.texte;
    // Cleaning alone removes the punctuation and adds no country code, so the leading 0 stays.
    EXPECT_EQ(nettoyer_numero("(01) 23-45.67"), "01234567");
}

// Unlike normaliser_numero, a national number stays national here: 06 12 34 56 78 gives
// 0612345678, without +33. Only the 0033 prefix is rewritten, to +33. A number whose first digit
// after the prefix is not 6 or 7 gives nullopt, as does a doubled plus or a plus before a national
// 0.
TEST(Numero, Mobile) {
    const std::vector<std::pair<std::string, Opt>> cas{
        {"06 12 34 56 78", "0612345678"},
        {"(+33) 6-12.34.56.78", "+33612345678"},
        {"0033612345678", "+33612345678"},
        {"07-00-00-00-00", "0700000000"},
        {"+33 6 12 34 56 78", "+33612345678"},
        {"+33812345678", std::nullopt},
        {"0512345678", std::nullopt},
        {"+1234567", std::nullopt},
        {"+0612345678", std::nullopt},
        {"++33612345678", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(normaliser_numero_mobile(texte), attendu) << texte;
}

// An incomplete or non-hexadecimal escape is copied through and reading resumes just after its
// percent sign: in %4%41 the first % and the 4 stay, then %41 gives A. Bytes that are not valid
// UTF-8 become U+FFFD. In %+A the pair reads as +A, that is 10, a line feed.
TEST(Numero, DecoderPourcent) {
    const std::vector<std::pair<std::string, std::string>> cas{
        {"%2B33612345678", "+33612345678"},
        {"a%", "a%"},
        {"a%4", "a%4"},
        {"%zz%41", "%zzA"},
        {"%4%41", "%4A"},
        {"%C3%A9", "\u00e9"},
        {"%FF", "\ufffd"},
        {"%+A", "\n"},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(decoder_pourcent(texte), attendu) << texte;
}

TEST(Numero, PartiesDeUri) {
    EXPECT_EQ(numero_de_uri("<sip:%2B33612345678@x;user=phone>"), "+33612345678");
    EXPECT_EQ(numero_de_uri("sip:Anonymous@x"), std::nullopt);
    EXPECT_EQ(numero_de_uri("sip:@x"), std::nullopt);
    EXPECT_EQ(numero_de_uri("tel:+33612;phone-context=x"), "+33612");
    // The scheme is matched in lower case only, so SIP: is kept as part of the number and just the
    // host is cut off.
    EXPECT_EQ(numero_de_uri("SIP:123@x"), "SIP:123");
    // The host starts after the last @, is lowered in case and keeps its port; the parameters go.
    EXPECT_EQ(domaine_uri("<sip:a@b@Host.Example:5070;x=y>"), "host.example:5070");
    EXPECT_EQ(domaine_uri("tel:123"), std::nullopt);
    EXPECT_EQ(domaine_uri("sip:x@"), std::nullopt);
    // Only the host is compared without regard to case: Alice and alice remain two users. Brackets
    // and parameters do not count.
    EXPECT_TRUE(meme_aor("<sip:Alice@EXAMPLE.org;transport=tcp>", "sip:Alice@example.org"));
    EXPECT_FALSE(meme_aor("<sip:Alice@EXAMPLE.org;transport=tcp>", "sip:alice@example.org"));
    // The port is dropped here, whereas domaine_uri keeps it.
    EXPECT_EQ(normaliser_uri_pair("<sip:0612@Switch.example:5060;transport=udp>"), "0612@switch.example");
    auto d = domaine_du_compte(std::optional<std::string>("sip:p-12@PBX.example:5070;x=1;transport=tls"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hote, "pbx.example:5070");
    EXPECT_EQ(d->transport, "tls");
    // A transport the account code does not accept falls back to udp.
    EXPECT_EQ(domaine_du_compte(std::optional<std::string>("sip:p@h;transport=sctp"))->transport, "udp");
    EXPECT_FALSE(meme_domaine_compte(std::nullopt, "sip:x@h"));
}

TEST(Numero, UriAppel) {
    TableAppels t;
    t.compte_standard = "sip:p-12@PBX.example:5070;transport=tls";
    t.ligne = "agence-1";
    struct Cas {
        std::string texte;
        std::expected<UriAppel, std::string> attendu;
    };
    // The flag is true when the address has the account's host and port: pbx.example without :5070
    // is another domain and passes unchanged with false. An address that already carries
    // parameters gets none added. For sips:12@x only the 12 is kept and dialled on the account.
    // The number 15 receives the transport but no ligne.
    const std::vector<Cas> cas{
        {"06 92 12 34 56", UriAppel{"sip:0692123456@pbx.example:5070;transport=tls;ligne=agence-1", true}},
        {"15", UriAppel{"sip:15@pbx.example:5070;transport=tls", true}},
        {"sip:contact-7@PBX.EXAMPLE:5070",
         UriAppel{"sip:contact-7@PBX.EXAMPLE:5070;transport=tls;ligne=agence-1", true}},
        {"sip:contact-7@pbx.example", UriAppel{"sip:contact-7@pbx.example", false}},
        {"sip:7@pbx.example:5070;transport=udp", UriAppel{"sip:7@pbx.example:5070;transport=udp", true}},
        {"sips:12@x", UriAppel{"sip:12@pbx.example:5070;transport=tls;ligne=agence-1", true}},
        {"sip:a b@pbx.example", std::unexpected(std::string("Numéro invalide."))},
        {"sip:a\tb@pbx.example", std::unexpected(std::string("Numéro invalide."))},
        {"abc", std::unexpected(std::string("Numéro invalide."))},
    };
    for (const auto& c : cas)
        EXPECT_EQ(uri_appel(t, c.texte), c.attendu) << c.texte;
    // A line name containing a space is left out of the address, and the call is still built.
    t.ligne = "ligne invalide";
    EXPECT_EQ(uri_appel(t, "0692123456")->uri, "sip:0692123456@pbx.example:5070;transport=tls");
    // With compte_sip set the result is the bare cleaned number, although compte_standard is still
    // filled in.
    t.compte_sip = "sip.example.net";
    EXPECT_EQ(uri_appel(t, "0692 12 34 56"), (UriAppel{"0692123456", false}));
    TableAppels sans_compte;
    EXPECT_EQ(uri_appel(sans_compte, " 06 92 "), (UriAppel{"0692", false}));
}

}  // namespace
}  // namespace tarvenn::coeur
