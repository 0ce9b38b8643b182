// The records that carry the licence server's historical usage: the licence
// pools installed per PEM text (product, edition, model) and Qo date with
// their details, and the usage samples taken over time, bundled in a usage
// chunk. Two versions travel side by side under the same element names:
// UsageChunk / LicensePool / LicenseDetailsXML / Sample, and UsageChunkV2 /
// LicensePoolV2 / LicenseDetailsV2 / YelSample.
//
// A sample's time text goes through DateTime::ParseIso; its failure text
// (also for an empty time) becomes the sample reader's error text, which the
// chunk and historical usage result readers above it pass on unchanged, what
// was read before staying. Nothing here throws.
//
// The pool readers differ from the other message readers, and callers rely
// on it: they merge into the record they are given instead of starting from
// a cleared one: pools with the same key sum their licence counts and unite
// their sets. Only UsageChunk(V2)::fromXML starts empty.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "messages/YelSerializable.h"

// ---- Samples -----------------------------------------------------------------

// One value of a first-version sample; the map that holds it keys it by
// first. An entry the map creates by itself starts as {-1, 0}.
struct SamplePair {
    int32_t first = -1;
    int32_t second = 0;

    bool operator==(const SamplePair& other) const {
        return first == other.first && second == other.second;
    }
};

// One usage sample of the first version: "<Sample><![CDATA[csv]]></Sample>"
// where csv is the time text followed by "first,second" of every value.
class Sample : public YelSerializable {
public:
    // Empties timeText and values; time stays as it is.
    void clear() override;
    std::string toXML() const override;
    // Root "Sample" (a mismatch reads "Unexpected node: " + name), then
    // fromCsv of its text.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // The time text, then ",first,second" of every value in key order.
    std::string toCsv() const;
    // Reads the comma-separated text into the sample without resetting it
    // first: values already held stay unless a group with the same first
    // number replaces them. A missing or unreadable number fails with
    // "Invalid integer value or invalid CSV values", keeping the groups read
    // before it. A time text that does not parse fails with DateTime's text
    // ("Invalid date string", "Invalid Month", ...); timeText keeps it and
    // time stays as it was.
    int fromCsv(const std::string& text, std::string& error);

    uint64_t time = 0;     // seconds since 1970 (UTC)
    std::string timeText;  // the time exactly as the sample's text has it
    std::map<int32_t, SamplePair> values;
};

// One usage sample of the second version: as Sample, with four numbers per
// value (keyed by the first; an entry the map creates starts as zeros).
class YelSample : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string toCsv() const;
    int fromCsv(const std::string& text, std::string& error);

    uint64_t time = 0;
    std::string timeText;
    std::map<int32_t, std::array<int32_t, 4>> values;
};

// ---- Licence pools, first version ----------------------------------------------

// The details of one licence pool. Written without an element of its own
// (its pool wraps the children); read from the pool's "LicensePool" element.
class LicenseDetailsXML : public YelSerializable {
public:
    // Empties the texts and sets; Id, InstalledLicense and Overdraft keep
    // their values (only construction sets them).
    void clear() override;
    // The children "<Id>...</StartDates>", no element around them.
    std::string toXML() const override;
    // Merges the element into the record (no reset): texts and Id take the
    // last value read, InstalledLicense and Overdraft are added to, the sets
    // gain the pieces. Unreadable counts fail with "Unrecognized int <Id>",
    // "Unrecognized int <InstalledLicense>" or "Unrecognized int <Overdraft>".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t Id = -1;
    std::string ExpiryDate;
    std::string LicenseType;
    std::string VendorStr;
    int32_t InstalledLicense = 0;
    int32_t Overdraft = 0;
    std::set<std::string> SerialNos;
    std::set<std::string> StartDates;
    std::set<std::string> Notices;
    std::set<std::string> IssueDates;
};

// The pools of one Qo date, keyed by ExpiryDate text + VendorStr text.
struct LicensePoolGroup {
    void clear();
    // Needs the children "QoDate", "ExpiryDate" and "VendorStr"; merges the
    // element into the details of its key.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string QoDate;
    std::map<std::string, LicenseDetailsXML> details;
};

// The pools of one PEM text, keyed by Qo date.
struct LicensePool {
    void clear();
    // One "<LicensePool>" element per details record of every group; nothing
    // for a pool without groups.
    std::string toXML() const;
    // Sets PEM and merges the element into the group of its Qo date.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string PEM;
    std::map<std::string, LicensePoolGroup> groups;
};

// ---- Licence pools, second version -------------------------------------------

// The details of one licence pool of the second version: no counts, and the
// expiry dates of the pools of one vendor gathered in one set.
struct LicenseDetailsV2 {
    std::string toXML() const;
    // As LicenseDetailsXML::fromXML without the counts; "ExpiryDate" adds its
    // blank-separated pieces to ExpiryDates.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    int32_t Id = -1;
    std::set<std::string> ExpiryDates;
    std::string VendorStr;
    std::string LicenseType;
    std::set<std::string> SerialNos;
    std::set<std::string> StartDates;
    std::set<std::string> Notices;
    std::set<std::string> IssueDates;
};

// The pools of one Qo date, keyed by the VendorStr text alone.
struct LicensePoolGroupV2 {
    void clear();
    // Needs the children "QoDate" and "VendorStr".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string QoDate;
    std::map<std::string, LicenseDetailsV2> details;
};

struct LicensePoolV2 {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string PEM;
    std::map<std::string, LicensePoolGroupV2> groups;
};

// ---- Time span and chunks ------------------------------------------------------

// The time span of the samples, carried as the server wrote it.
struct UsageInfo {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string EarliestSampleTime;
    std::string LatestSampleTime;
};

// "<UsageChunk><Header>pools</Header><Samples>samples</Samples></UsageChunk>".
struct UsageChunk {
    void clear();
    std::string toXML() const;
    // Starts empty; pools of one PEM merge, a later sample with the same time
    // replaces the earlier. A sample that fails ends the read with its text;
    // the samples before it stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::map<std::string, LicensePool> headers;  // by PEM text
    std::map<uint64_t, Sample> samples;          // by sample time
};

struct UsageChunkV2 {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::map<std::string, LicensePoolV2> headers;
    std::map<uint64_t, YelSample> samples;
};
