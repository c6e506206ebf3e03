/*
 * Builds the 44-digit CF-e access key and assembles the signed sale (CFe) and cancellation
 * (CFeCanc) XML from an Emission plus elements lifted out of the point of sale's XML. Both
 * documents share ide_block and signature_block, so they carry the same identification fields and
 * the same signature shape, whose Reference points at the infCFe Id made from the key.
 * sale_total_cents and sale_consumer read the incoming sale to derive the amount and consumer an
 * Emission carries.
 */
#include "simulator/cfe_document.h"

#include <fmt/format.h>

#include "simulator/decimal_amount.h"
#include "simulator/text_utils.h"
#include "simulator/xml_scan.h"

namespace tavik::simulator {

// The weight goes back to 2 after 9, so the ninth digit from the right weighs 2 again. Example: a
// weighted sum of 27 leaves 5, so d is 6 and the digit is '6'; a sum of 100 leaves 1, d is 10 and
// the digit is '0'.
char access_key_check_digit(std::string_view first43) {
  int sum = 0;
  int weight = 2;
  for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int d = 11 - sum % 11;
  return char('0' + (d >= 10 ? 0 : d));
}

// Only the part before the first dot is padded to two digits; the dot and everything after it are
// kept as they are, so "0.08" pads "0" to "00".
std::string status_layout_version() {
  const auto dot = cfe_layout_version.find('.');
  const std::string_view major = cfe_layout_version.substr(0, dot);
  return fmt::format("{}{}{}", std::string(major.size() < 2 ? 2 - major.size() : 0, '0'), major,
                     cfe_layout_version.substr(dot));
}

// Joins uf as two digits, year_month, cnpj, the fixed model 59, nserie, ncfe zero-padded to six
// and cnf; with the widths KeyParts documents that is 2+4+14+2+9+6+6 = 43 digits, and the check
// digit is computed over exactly that string before being appended.
std::string access_key(const KeyParts& p) {
  std::string key = fmt::format("{:02}{}{}59{}{}{}", p.uf, p.year_month, p.cnpj, p.nserie,
                                zero_padded(p.ncfe, 6), p.cnf);
  key += access_key_check_digit(key);
  return key;
}

namespace {

// An absent element yields an empty string, so the generated XML gets an empty element instead of
// failing.
std::string text_or_empty(std::string_view xml, std::string_view name) {
  return std::string(xml::text_of(xml, name).value_or(""));
}

// A stand-in for the enveloped XML-DSig signature (the simulator holds no
// taxpayer certificate); shaped like the real one.
std::string signature_block(std::string_view key, std::string_view qr_signature) {
  // The Reference URI names the infCFe Id, "CFe" plus the key; DigestValue takes the first 44
  // characters of the QR signature (all of it when shorter) and SignatureValue the whole
  // signature.
  return fmt::format(
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#CFe{}\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue>{}</DigestValue></Reference></SignedInfo><SignatureValue>{}</SignatureValue>"
      "</Signature>",
      key, qr_signature.substr(0, 44), qr_signature);
}

std::string ide_block(const Emission& e, std::string_view pos_ide) {
  // cDV repeats the key's last character, its check digit; CNPJ, signAC and numeroCaixa are copied
  // from the point of sale's ide and come out empty when absent.
  return fmt::format(
      "<ide><cUF>{:02}</cUF><cNF>{}</cNF><mod>59</mod><nserieSAT>{}</nserieSAT><nCFe>{}</nCFe>"
      "<dEmi>{}</dEmi><hEmi>{}</hEmi><cDV>{}</cDV><tpAmb>2</tpAmb><CNPJ>{}</CNPJ><signAC>{}</signAC>"
      "<assinaturaQRCODE>{}</assinaturaQRCODE><numeroCaixa>{}</numeroCaixa></ide>",
      e.parts.uf, e.parts.cnf, e.parts.nserie, zero_padded(e.parts.ncfe, 6), e.date, e.time,
      e.key.back(), text_or_empty(pos_ide, "CNPJ"), text_or_empty(pos_ide, "signAC"), e.qr_signature,
      text_or_empty(pos_ide, "numeroCaixa"));
}

}  // namespace

std::string sale_document(const Emission& e, std::string_view sale_xml) {
  // Without an infCFe element, inner stays empty and only the generated ide, total and signature
  // carry data; emit, dest, each det, pgto and infAdic are otherwise copied whole in that order.
  const auto inf = xml::find(sale_xml, "infCFe");
  const std::string_view inner = inf ? inf->inner : std::string_view{};
  const auto ide = xml::find(inner, "ide");
  std::string body;
  for (const char* name : {"emit", "dest"}) {
    if (auto element = xml::find(inner, name)) body += element->whole;
  }
  for (const auto& det : xml::find_all(inner, "det")) body += det.whole;
  // The total comes from the Emission; no total element of the incoming sale is copied.
  body += fmt::format("<total><vCFe>{}</vCFe></total>", e.total);
  if (auto pgto = xml::find(inner, "pgto")) body += pgto->whole;
  if (auto adic = xml::find(inner, "infAdic")) body += adic->whole;
  const std::string version =
      inf ? std::string(xml::attribute(*inf, "versaoDadosEnt").value_or("0.08")) : "0.08";
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe{}\" versao=\"{}\" "
      "versaoDadosEnt=\"{}\" versaoSB=\"010000\">{}{}</infCFe>{}</CFe>",
      e.key, cfe_layout_version, version, ide_block(e, ide ? ide->inner : std::string_view{}), body,
      signature_block(e.key, e.qr_signature));
}

std::string cancellation_document(const Emission& e, std::string_view cancelled_key,
                                  std::string_view sale_date_time, std::string_view cancellation_xml) {
  // sale_date_time is split after eight characters: the first eight become dEmi and the rest hEmi.
  const auto ide = xml::find(cancellation_xml, "ide");
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"CFe{}\" chCanc=\"CFe{}\" "
      "versao=\"{}\"><dEmi>{}</dEmi><hEmi>{}</hEmi>{}<emit/><dest>{}</dest>"
      "<total><vCFe>{}</vCFe></total></infCFe>{}</CFeCanc>",
      e.key, cancelled_key, cfe_layout_version, sale_date_time.substr(0, 8), sale_date_time.substr(8),
      ide_block(e, ide ? ide->inner : std::string_view{}),
      e.consumer.empty() ? std::string() : fmt::format("<CPF>{}</CPF>", e.consumer), e.total,
      signature_block(e.key, e.qr_signature));
}

namespace {
std::int64_t amount_cents(std::string_view xml, std::string_view name) {
  const auto value = parse_decimal(xml::text_of(xml, name).value_or("0"));
  return value ? cents_of(*value) : 0;
}
}  // namespace

std::int64_t sale_total_cents(std::string_view sale_xml) {
  std::int64_t total = 0;
  for (const auto& det : xml::find_all(sale_xml, "det")) {
    const auto quantity = parse_decimal(xml::text_of(det.inner, "qCom").value_or("0"));
    const auto price = parse_decimal(xml::text_of(det.inner, "vUnCom").value_or("0"));
    // Example: qCom 3 and vUnCom 0.333 give 0.999, which rounds to 100 cents and truncates to 99
    // when indRegra is T. If a quantity or price fails to parse, no product is added, but vOutro
    // and vDesc still apply.
    const CentsRule rule = xml::text_of(det.inner, "indRegra") == "T" ? CentsRule::Truncate : CentsRule::Round;
    if (quantity && price) total += product_cents(*quantity, *price, rule);
    total += amount_cents(det.inner, "vOutro") - amount_cents(det.inner, "vDesc");
  }
  if (const auto subtotal = xml::find(sale_xml, "DescAcrEntr")) {
    total += amount_cents(subtotal->inner, "vAcresSubtot") - amount_cents(subtotal->inner, "vDescSubtot");
  }
  return total;
}

std::string sale_consumer(std::string_view sale_xml) {
  const auto dest = xml::find(sale_xml, "dest");
  if (!dest) return {};
  // A CPF takes precedence over a CNPJ when dest holds both.
  if (auto cpf = xml::text_of(dest->inner, "CPF")) return std::string(*cpf);
  if (auto cnpj = xml::text_of(dest->inner, "CNPJ")) return std::string(*cnpj);
  return {};
}

}  // namespace tavik::simulator
