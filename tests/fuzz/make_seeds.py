#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

    tests/fuzz/make_seeds.py <build-dir>

The message templates come from the string literals of the tests: every
literal (adjacent literals joined) that is a well-formed XML document, or a
well-formed fragment of sibling elements, is filed under the classes whose
root element it has. A family target's seed starts with the byte that picks
the class (the index the target lists with --list-classes). The other
targets get a few hand-made seeds besides. Files are named by their
content's hash; files named regression-* (inputs of faults found by
fuzzing) are kept as they are.
"""
import hashlib
import os
import re
import subprocess
import sys
import xml.parsers.expat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PER_CLASS = 4          # templates per message class
MAX_SEED = 2048        # bytes
FAMILY_TARGETS = [
    "CeipMessages", "CloudRegistrationMessages", "HistoricalInventoryMessages", "HistoricalUsageMessages",
    "LicenseInventoryMessages", "NotificationMessages", "PbnConfig", "QoRenewalOptionMessages",
    "RenewalMessages", "SamplingConfigMessages", "ServerStatusMessages", "ServiceProtocolRequests",
    "ServiceProtocolResults", "UsageRecords", "UsageReportMessages", "UsageSampleMessages",
    "UsageSourceMessages", "UsageToolMessages", "UserMessages", "YelSerializable",
]

# ---- C++ string literals ---------------------------------------------------------

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "\"": "\"", "'": "'", "a": "\a",
           "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16) & 0xFF))
            i += 2 + len(m.group(0))
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8) & 0xFF))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return "".join(out)


def literals(source):
    """The string literals of a C++ source, adjacent ones joined."""
    result, current, i, joinable = [], None, 0, False
    while i < len(source):
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = len(source) if i < 0 else i
            continue
        if source.startswith("/*", i):
            i = source.find("*/", i) + 2
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', source[i:])
        plain = re.match(r'(?:u8|u|U|L)?"', source[i:])
        if raw:
            end = source.find(")" + raw.group(1) + '"', i + raw.end())
            text = source[i + raw.end():end]
            i = end + len(raw.group(1)) + 2
        elif plain and not (i > 0 and (source[i - 1].isalnum() or source[i - 1] == "_")):
            j = i + plain.end()
            while source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            text = unescape(source[i + plain.end():j])
            i = j + 1
        elif source[i] == "'":
            j = i + 1
            while source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            current = None
            continue
        else:
            if not source[i].isspace():
                current = None
            i += 1
            continue
        if current is not None:
            result[-1] += text
        else:
            result.append(text)
        current = True
    return result


def test_literals():
    found = []
    for directory, _, files in os.walk(os.path.join(ROOT, "tests")):
        if os.path.join("tests", "fuzz") in directory:
            continue
        for name in sorted(files):
            if name.endswith(".cpp") or name.endswith(".h"):
                with open(os.path.join(directory, name), encoding="utf-8", errors="surrogateescape") as f:
                    found.extend(literals(f.read()))
    return found


def element_roots(text):
    """The names of the top-level elements of a document or a fragment of
    siblings, or None when it is neither."""
    body = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)
    if "<!DOCTYPE" in body:
        return None
    names, depth = [], [0]

    def start(name, _attributes):
        if depth[0] == 1:
            names.append(name)
        depth[0] += 1

    def end(_name):
        depth[0] -= 1

    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler, parser.EndElementHandler = start, end
    try:
        parser.Parse("<fuzz-wrapper>" + body + "</fuzz-wrapper>", True)
    except (xml.parsers.expat.ExpatError, ValueError):
        return None
    return names or None


def encoded(text):
    return text.encode("utf-8", errors="surrogateescape")

# ---- Corpora ---------------------------------------------------------------------


def write_corpus(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if not name.startswith("regression-"):
            os.remove(os.path.join(directory, name))
    written = set()
    for seed in seeds:
        if len(seed) > MAX_SEED:
            continue
        name = hashlib.sha1(seed).hexdigest()[:16]
        if name in written:
            continue
        written.add(name)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(seed)
    print(f"{target}: {len(written)} seeds")


def spread(items, count):
    """Up to count items, from the smallest to the largest."""
    items = sorted(set(items), key=lambda t: (len(t), t))
    if len(items) <= count:
        return items
    return [items[round(k * (len(items) - 1) / (count - 1))] for k in range(count)]


def main():
    build = sys.argv[1]
    templates = {}  # first top-level element name -> [(text, is_fragment)]
    for text in test_literals():
        if "<" not in text:
            continue
        roots = element_roots(text)
        if roots:
            templates.setdefault(roots[0], []).append((text, len(roots) > 1))

    requests = []
    for target in FAMILY_TARGETS:
        listing = subprocess.run([os.path.join(build, "tests", "fuzz", "fuzz_" + target), "--list-classes"],
                                 check=True, capture_output=True, text=True).stdout
        seeds = []
        for line in listing.splitlines():
            index, name, form, root = line.split("\t")[:4]
            if not root:
                continue  # writes nothing as constructed: its seeds come through its container
            texts = [t for t, fragment in templates.get(root, []) if form == "siblings" or not fragment]
            chosen = spread(texts, PER_CLASS) or ["<%s/>" % root]
            for text in chosen:
                document = "<answer>" + text + "</answer>" if form == "siblings" else text
                seeds.append(bytes([int(index)]) + encoded(document))
                if "Request" in name or root in ("list_server_info", "list_entitlements", "allocate_entitlement",
                                                 "get_task_status", "config_port", "logout"):
                    requests.append(encoded(text))
        write_corpus(target, seeds)
    write_corpus("RequestFactory", spread(requests, 40))

    def documents(root, count=PER_CLASS):
        return [encoded(t) for t in spread([t for t, fragment in templates.get(root, []) if not fragment], count)]

    def fragments(root, count=PER_CLASS):
        return [encoded("<answer>" + t + "</answer>") for t in spread([t for t, _ in templates.get(root, [])], count)]

    write_corpus("EntitlementAnswers",
                 [b"\0" + s for s in fragments("entitlement_info") + fragments("FaultList") + fragments("LineItem")] +
                 [b"\1" + s for s in fragments("LicenseFileByte") + fragments("FaultList", 2)] +
                 [b"\2" + s for s in documents("entitlements") + documents("error", 2)] +
                 [b"\3" + s for s in documents("results") + documents("exception", 1)] +
                 [b"\4" + s for s in documents("error")] +
                 [b"\5" + s for s in documents("FaultList")])

    hand_made = [
        b'<a xmlns="urn:x"><b c="1">t&amp;u</b><!-- c --><?p i?><![CDATA[<x>]]></a>',
        b'<p:a xmlns:p="urn:p" p:x="&quot;"><p:b>\t\n</p:b><c/></p:a>',
        b'<?xml version="1.0" encoding="ISO-8859-1"?><a>\xe9</a>',
        b'<a><b><c><d>deep</d></c></b><b/></a>',
        b'<a>&#13;&#x10FFFF;</a>',
    ]
    mixed = [encoded(t) for root in sorted(templates) for t, fragment in templates[root][:1] if not fragment]
    write_corpus("XmlDocument", [bytes([k % 2]) + s for k, s in enumerate(hand_made + spread(mixed, 20))])

    write_corpus("ServiceConfig", [bytes([k % 3]) + s for k, s in enumerate(documents("Configurations", 12))])
    write_corpus("WebServerConfig", documents("configuration", 12))
    write_corpus("UiStrings", [b"\0" + s for s in documents("UIStrings", 6)] +
                 [b"\1" + s for s in documents("ProductVersions", 6)])

    registries = [encoded(t) for t in test_literals()
                  if t.startswith("Windows Registry Editor") or t.startswith("REGEDIT4")]
    utf16 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"n\"=\"v\"\r\n"
    write_corpus("Registry", spread(registries, 16) + [b"\xff\xfe" + utf16.encode("utf-16-le")])

    write_corpus("TextConversion", [b"plain", "é€😀".encode(), b"\xc0\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
                                    "😀".encode("utf-16-le"), b"\x00\xdc", b"\x3d\xd8\x00\xde", b"\xff\xfe\xfd"])
    write_corpus("TextEscaping", [b"a\\b\r\n\t", b"YWJj", b"YQ==", b"YR==", b"YWJj YQ==", b"<a>&\"]]>\r",
                                  b"%0Atail", b"x]]>y\rz", "é\t<".encode(), b"\x00abc"])
    values = [(0, "true"), (0, "True"), (1, " -7"), (1, "12ab"), (2, "-9223372036854775808"), (3, "12ab"),
              (4, "2020-02-30T00:00:00Z"), (4, "1970-01-01T00:00:00+01:00"), (4, "2024-01-01T12:00:00.5-0230"),
              (5, "YEL_SUCCESS"), (5, "ERROR_DATA_MIGRATION_INPROGRESS"), (6, "YEL_ROLE_ADMIN"),
              (7, "YEL_LOCALE_ZHTW"), (8, "ZH-CN"), (9, "YEL_USAGE_SOURCE_LS"), (10, "YEL_NOTIFICATION_ERROR"),
              (11, "DIAG"), (12, "Install"), (13, "BOTH"), (14, "alert"), (15, "Concurrent"), (16, "en-gb"),
              (17, "key")]
    write_corpus("ValueParsers", [bytes([k]) + v.encode() for k, v in values])


if __name__ == "__main__":
    main()
