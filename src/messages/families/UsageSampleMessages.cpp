#include "messages/families/UsageSampleMessages.h"

#include <limits>
#include <vector>

#include "common/DateTime.h"
#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

namespace {

const char kCsvError[] = "Invalid integer value or invalid CSV values";

// ---- Comma-separated sample text ---------------------------------------------

// Reads a sample's comma-separated text: the first piece is the time, the
// numbers after it come in groups of N, and store gets every complete group.
// A short last group or a number that does not convert ends the reading with
// the groups before it stored.
//
// DateTime reports an unreadable time (an empty one too) by throwing its
// fixed text; it becomes the error text here, so that no sample, chunk or
// result reader lets an exception out. timeText is set either way; time is
// left as it was when the time does not read.
template <size_t N, typename Store>
int readSampleCsv(const std::string& text, std::string& timeText, uint64_t& time, Store store,
                  std::string& error) {
    error.clear();
    std::vector<std::string> pieces;
    Tokenize(text, ",", pieces);
    timeText = pieces.empty() ? std::string() : pieces.front();
    try {
        time = static_cast<uint64_t>(DateTime::ParseIso(timeText).ToTime64());
    } catch (const char* failure) {
        error = failure;
        return 1;
    }
    for (size_t at = 1; at < pieces.size(); at += N) {
        if (pieces.size() - at < N) {
            error = kCsvError;
            return 1;
        }
        std::array<int32_t, N> group{};
        for (size_t k = 0; k < N; ++k) {
            bool failed = false;
            group[k] = parseLeadingInt(pieces[at + k], failed);
            if (failed) {
                error = kCsvError;
                return 1;
            }
        }
        store(group);
    }
    return 0;
}

std::string sampleElement(const std::string& csv) {
    XmlWriter xml;
    xml.cdata("Sample", csv);
    return xml.str();
}

// Both versions of a sample check their root with a text of their own (the
// word "top" is absent), then read the element's text as their CSV.
template <typename SampleType>
int readSampleElement(xmlDocPtr doc, xmlNodePtr node, SampleType& sample, std::string& error) {
    if (!expectRoot(doc, node, "Sample", "Unexpected node: ", error)) {
        return 1;
    }
    std::string text;
    elementText(text, doc, node);
    return sample.fromCsv(text, error);
}

// ---- Sets of texts inside the details --------------------------------------------

// SerialNos and Notices: every element in double quotes, one blank between.
std::string joinQuoted(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) {
            out += ' ';
        }
        out += '"';
        out += item;
        out += '"';
    }
    return out;
}

// The dates: every element, one blank before each but the first non-empty
// text.
std::string joinWithBlanks(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) {
            out += ' ';
        }
        out += item;
    }
    return out;
}

// The texts between pairs of double quotes; text outside quotes is ignored,
// and an opening quote without a closing one takes the rest of the text.
void addQuotedPieces(const std::string& text, std::set<std::string>& items) {
    size_t open = text.find('"');
    while (open != std::string::npos) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) {
            items.insert(text.substr(open + 1));
            return;
        }
        items.insert(text.substr(open + 1, close - open - 1));
        open = text.find('"', close + 1);
    }
}

void addBlankSeparatedPieces(const std::string& text, std::set<std::string>& items) {
    std::vector<std::string> pieces;
    Tokenize(text, " ", pieces);
    items.insert(pieces.begin(), pieces.end());
}

// Adds the count in text to total. False, total unchanged, when the text is
// no number or the sum leaves the 32-bit range.
bool addCount(const std::string& text, int32_t& total) {
    bool failed = false;
    const int32_t count = parseInt(text, failed);
    const int64_t sum = static_cast<int64_t>(total) + count;
    if (failed || sum < std::numeric_limits<int32_t>::min() ||
        sum > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    total = static_cast<int32_t>(sum);
    return true;
}

// The children that both versions of the details read alike: the last text
// wins, the sets gain the pieces, and "Id" is read as "%d" (a text that
// does not convert leaves 0 and fails with "Unrecognized int <Id>"). Other
// children are left to the caller.
template <typename Details>
bool readSharedDetail(const XmlField& field, Details& details, std::string& error) {
    if (field.is("Id")) {
        if (!field.parse(parseLeadingInt, details.Id, error)) {
            error = "Unrecognized int <Id>";
            return false;
        }
    } else if (field.is("VendorStr")) {
        details.VendorStr = field.text;
    } else if (field.is("LicenseType")) {
        details.LicenseType = field.text;
    } else if (field.is("SerialNos")) {
        addQuotedPieces(field.text, details.SerialNos);
    } else if (field.is("Notices")) {
        addQuotedPieces(field.text, details.Notices);
    } else if (field.is("IssueDates")) {
        addBlankSeparatedPieces(field.text, details.IssueDates);
    } else if (field.is("StartDates")) {
        addBlankSeparatedPieces(field.text, details.StartDates);
    }
    return true;
}

// The text of the first child element named name of a pool element; false
// with error = missing when there is none.
bool poolChildText(xmlDocPtr doc, xmlNodePtr pool, const char* name, const char* missing,
                   std::string& text, std::string& error) {
    const xmlNodePtr child = findChildElement(pool, name);
    if (child == nullptr) {
        error = missing;
        return false;
    }
    elementText(text, doc, child);
    return true;
}

// ---- Shared walks of both versions ---------------------------------------------

// One "<LicensePool>" element per details record of every group.
template <typename Groups>
std::string writePools(const std::string& pem, const Groups& groups) {
    XmlWriter xml;
    for (const auto& [qoDate, group] : groups) {
        for (const auto& [key, details] : group.details) {
            xml.open("LicensePool")
                .text("PEM", pem)
                .text("QoDate", group.QoDate)
                .markup(details.toXML())
                .close();
        }
    }
    return xml.str();
}

// Sets pem and merges the element into the group of its Qo date.
template <typename Groups>
int readPool(xmlDocPtr doc, xmlNodePtr node, std::string& error, std::string& pem, Groups& groups) {
    if (!expectRoot(doc, node, "LicensePool", error)) {
        return 1;
    }
    std::string qoDate;
    if (!poolChildText(doc, node, "PEM", "cannot find PEM node", pem, error) ||
        !poolChildText(doc, node, "QoDate", "cannot find QoDate node", qoDate, error)) {
        return 1;
    }
    auto& group = groups[qoDate];
    group.QoDate = qoDate;
    return group.fromXML(doc, node, error);
}

template <typename Pools, typename Samples>
std::string writeChunk(const Pools& headers, const Samples& samples) {
    XmlWriter xml;
    xml.open("UsageChunk").open("Header");
    for (const auto& [pem, pool] : headers) {
        xml.markup(pool.toXML());
    }
    xml.close().open("Samples");
    for (const auto& [time, sample] : samples) {
        xml.markup(sample.toXML());
    }
    xml.close().close();
    return xml.str();
}

// The walk of a chunk element into emptied maps; the pools of one PEM text
// merge, and a later sample with the same time replaces the earlier one.
template <typename Pools, typename Samples>
int readChunk(xmlDocPtr doc, xmlNodePtr node, std::string& error, Pools& headers,
              Samples& samples) {
    if (!expectRoot(doc, node, "UsageChunk", error)) {
        return 1;
    }
    headers.clear();
    samples.clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Header")) {
            for (const XmlField& pool : childFields(doc, field.node)) {
                if (!pool.is("LicensePool")) {
                    continue;
                }
                std::string pem;
                if (!poolChildText(doc, pool.node, "PEM", "cannot find PEM node", pem, error) ||
                    headers[pem].fromXML(doc, pool.node, error) != 0) {
                    return 1;
                }
            }
        } else if (field.is("Samples")) {
            for (const XmlField& sampleField : childFields(doc, field.node)) {
                if (!sampleField.is("Sample")) {
                    continue;
                }
                typename Samples::mapped_type sample;
                if (sample.fromXML(doc, sampleField.node, error) != 0) {
                    return 1;
                }
                samples[sample.time] = sample;
            }
        }
    }
    return 0;
}

}  // namespace

// ---- Sample ----------------------------------------------------------------------

void Sample::clear() {
    timeText.clear();
    values.clear();
}

std::string Sample::toXML() const { return sampleElement(toCsv()); }

int Sample::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readSampleElement(doc, node, *this, error);
}

std::string Sample::toCsv() const {
    std::string csv = timeText;
    for (const auto& [key, pair] : values) {
        AppendFormat(csv, ",%d,%d", pair.first, pair.second);
    }
    return csv;
}

int Sample::fromCsv(const std::string& text, std::string& error) {
    return readSampleCsv<2>(
        text, timeText, time,
        [this](const std::array<int32_t, 2>& group) {
            values[group[0]] = SamplePair{group[0], group[1]};
        },
        error);
}

// ---- YelSample -------------------------------------------------------------------

void YelSample::clear() {
    timeText.clear();
    values.clear();
}

std::string YelSample::toXML() const { return sampleElement(toCsv()); }

int YelSample::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readSampleElement(doc, node, *this, error);
}

std::string YelSample::toCsv() const {
    std::string csv = timeText;
    for (const auto& [key, numbers] : values) {
        AppendFormat(csv, ",%d,%d,%d,%d", numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    return csv;
}

int YelSample::fromCsv(const std::string& text, std::string& error) {
    return readSampleCsv<4>(
        text, timeText, time,
        [this](const std::array<int32_t, 4>& group) { values[group[0]] = group; }, error);
}

// ---- LicenseDetailsXML -------------------------------------------------------------

void LicenseDetailsXML::clear() {
    ExpiryDate.clear();
    LicenseType.clear();
    VendorStr.clear();
    SerialNos.clear();
    StartDates.clear();
    Notices.clear();
    IssueDates.clear();
}

std::string LicenseDetailsXML::toXML() const {
    XmlWriter xml;
    xml.number("Id", Id)
        .text("ExpiryDate", ExpiryDate)
        .cdata("VendorStr", VendorStr)
        .text("LicenseType", LicenseType)
        .number("InstalledLicense", InstalledLicense)
        .number("Overdraft", Overdraft)
        .cdata("SerialNos", joinQuoted(SerialNos))
        .cdata("Notices", joinQuoted(Notices))
        .cdata("IssueDates", joinWithBlanks(IssueDates))
        .cdata("StartDates", joinWithBlanks(StartDates));
    return xml.str();
}

int LicenseDetailsXML::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicensePool", error)) {
        return 1;
    }
    // No clear(): several pool elements of one key merge into this record.
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("ExpiryDate")) {
            ExpiryDate = field.text;
        } else if (field.is("InstalledLicense")) {
            if (!addCount(field.text, InstalledLicense)) {
                error = "Unrecognized int <InstalledLicense>";
                return 1;
            }
        } else if (field.is("Overdraft")) {
            if (!addCount(field.text, Overdraft)) {
                error = "Unrecognized int <Overdraft>";
                return 1;
            }
        } else if (!readSharedDetail(field, *this, error)) {
            return 1;
        }
    }
    return 0;
}

// ---- LicensePoolGroup, LicensePool ---------------------------------------------------

void LicensePoolGroup::clear() {
    QoDate.clear();
    details.clear();
}

int LicensePoolGroup::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicensePool", error)) {
        return 1;
    }
    std::string expiryDate;
    std::string vendor;
    if (!poolChildText(doc, node, "QoDate", "cannot find QoDate node", QoDate, error) ||
        !poolChildText(doc, node, "ExpiryDate", "cannot find ExpiryDate node", expiryDate, error) ||
        !poolChildText(doc, node, "VendorStr", "cannot find <VendorStr> node", vendor, error)) {
        return 1;
    }
    return details[expiryDate + vendor].fromXML(doc, node, error);
}

void LicensePool::clear() {
    PEM.clear();
    groups.clear();
}

std::string LicensePool::toXML() const { return writePools(PEM, groups); }

int LicensePool::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readPool(doc, node, error, PEM, groups);
}

// ---- Second version ------------------------------------------------------------------

std::string LicenseDetailsV2::toXML() const {
    XmlWriter xml;
    xml.number("Id", Id)
        .cdata("ExpiryDate", joinWithBlanks(ExpiryDates))
        .cdata("VendorStr", VendorStr)
        .text("LicenseType", LicenseType)
        .cdata("SerialNos", joinQuoted(SerialNos))
        .cdata("Notices", joinQuoted(Notices))
        .cdata("IssueDates", joinWithBlanks(IssueDates))
        .cdata("StartDates", joinWithBlanks(StartDates));
    return xml.str();
}

int LicenseDetailsV2::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicensePool", error)) {
        return 1;
    }
    // No clear(): the pools of one vendor merge, gathering their expiry dates.
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("ExpiryDate")) {
            addBlankSeparatedPieces(field.text, ExpiryDates);
        } else if (!readSharedDetail(field, *this, error)) {
            return 1;
        }
    }
    return 0;
}

void LicensePoolGroupV2::clear() {
    QoDate.clear();
    details.clear();
}

int LicensePoolGroupV2::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicensePool", error)) {
        return 1;
    }
    std::string vendor;
    if (!poolChildText(doc, node, "QoDate", "cannot find QoDate node", QoDate, error) ||
        !poolChildText(doc, node, "VendorStr", "cannot find <VendorStr> node", vendor, error)) {
        return 1;
    }
    return details[vendor].fromXML(doc, node, error);
}

void LicensePoolV2::clear() {
    PEM.clear();
    groups.clear();
}

std::string LicensePoolV2::toXML() const { return writePools(PEM, groups); }

int LicensePoolV2::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readPool(doc, node, error, PEM, groups);
}

// ---- UsageInfo, chunks ---------------------------------------------------------------

void UsageInfo::clear() {
    EarliestSampleTime.clear();
    LatestSampleTime.clear();
}

std::string UsageInfo::toXML() const {
    XmlWriter xml;
    xml.open("UsageInfo")
        .cdata("EarliestSampleTime", EarliestSampleTime)
        .cdata("LatestSampleTime", LatestSampleTime)
        .close();
    return xml.str();
}

int UsageInfo::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "UsageInfo", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("EarliestSampleTime")) {
            EarliestSampleTime = field.text;
        } else if (field.is("LatestSampleTime")) {
            LatestSampleTime = field.text;
        }
    }
    return 0;
}

void UsageChunk::clear() {
    headers.clear();
    samples.clear();
}

std::string UsageChunk::toXML() const { return writeChunk(headers, samples); }

int UsageChunk::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readChunk(doc, node, error, headers, samples);
}

void UsageChunkV2::clear() {
    headers.clear();
    samples.clear();
}

std::string UsageChunkV2::toXML() const { return writeChunk(headers, samples); }

int UsageChunkV2::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readChunk(doc, node, error, headers, samples);
}
