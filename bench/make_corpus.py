#!/usr/bin/env python3
"""Writes the benchmark corpora and their ground truth, the same bytes on every run.

    bench/make_corpus.py OUT_DIR [office|big|small ...]

Each corpus goes to OUT_DIR/<corpus>/mail/NNNNNN.eml (CRLF line ends), with
OUT_DIR/<corpus>/truth.json listing, per message, its file, the receive stamp
that names its saved files and every attachment's expected name, size and
SHA-256. Standard library only; one fixed seed per corpus.
"""

import base64
import hashlib
import json
import math
import os
import random
import sys
import urllib.parse
from datetime import datetime, timedelta

CORPORA = {
    # name: (messages, attachments per message, size range in bytes, seed)
    "office": (1000, (1, 3), (20_000, 2_000_000), 1001),
    "big": (20, (1, 1), (25 << 20, 25 << 20), 1002),
    "small": (5000, (1, 1), (2048, 2048), 1003),
}

WORDS = ["发票", "合同", "报价单", "月度报告", "采购订单", "对账单", "付款通知", "会议纪要",
         "华东区", "销售明细", "年度预算", "审批表", "供应商名录", "出差报销", "质检报告", "汇总表"]
EXTRA = ["终版", "修订", "草稿", "盖章版", "副本"]
EXTENSIONS = [".pdf", ".xlsx", ".docx", ".zip", ".jpg", ".png", ".txt"]
TYPES = {".pdf": "application/pdf", ".xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         ".docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         ".zip": "application/zip", ".jpg": "image/jpeg", ".png": "image/png", ".txt": "text/plain"}
SENDERS = ["财务部 <finance@supplier.example>", "张伟 <zhang.wei@branch-north.example>",
           "李娜 <li.na@branch-south.example>", "采购中心 <purchase@company.example>"]
BODY_LINES = ["您好，附件是本月的{}，请查收。", "如有问题请随时联系我们。", "此致敬礼",
              "请在周五前完成审批并回复本邮件。", "附件共{}个文件，请注意核对金额。"]


def encoded_word(text, charset, rng):
    """RFC 2047 words of at most 75 characters, B or Q encoded, folded."""
    if rng.random() < 0.8:
        # 10 characters encode to at most 40 bytes of base64: words stay short
        chunks = [text[i:i + 10].encode(charset) for i in range(0, len(text), 10)]
        return ["=?{}?B?{}?=".format(charset.upper(), base64.b64encode(c).decode()) for c in chunks]
    data = text.encode(charset)
    q = "".join(chr(b) if (b < 128 and (chr(b).isalnum())) else "=%02X" % b for b in data)
    return ["=?{}?Q?{}?=".format(charset.upper(), q)]


def join_words(words):
    return "\r\n ".join(words)


def name_parameters(name, rng):
    """Content-Type and Content-Disposition parameter texts for one file name."""
    if name.isascii():
        style = "ascii"
    else:
        style = rng.choice(["2047-gbk", "2047-utf-8", "2231-utf-8", "2231-gbk", "2231c-utf-8", "2231c-gbk"])
    if style == "ascii":
        return style, f'name="{name}"', f'filename="{name}"'
    kind, charset = style.split("-", 1)
    if kind == "2047":
        value = join_words(encoded_word(name, charset, rng))
        return style, f'name="{value}"', f'filename="{value}"'
    quoted = urllib.parse.quote(name.encode(charset), safe="")
    ct_name = 'name="{}"'.format(join_words(encoded_word(name, charset, rng)))
    if kind == "2231":
        return style, ct_name, "filename*={}''{}".format(charset.upper(), quoted)
    # sections end at character boundaries, so each holds whole characters
    pieces = [urllib.parse.quote(name[i:i + 6].encode(charset), safe="") for i in range(0, len(name), 6)]
    parts = ["filename*0*={}''{}".format(charset.upper(), pieces[0])]
    parts += ["filename*{}*={}".format(n, piece) for n, piece in enumerate(pieces[1:], 1)]
    return style, ct_name, ";\r\n ".join(parts)


def file_name(rng, taken, index):
    while True:
        if rng.random() < 0.1:
            name = "report_{:04d}_{}{}".format(index, rng.randint(1, 99), rng.choice(EXTENSIONS))
        else:
            name = "".join(rng.sample(WORDS, rng.randint(1, 3)))
            if rng.random() < 0.4:
                name += "_{}".format(rng.randint(2020, 2025))
            if rng.random() < 0.3:
                name += "({})".format(rng.choice(EXTRA))
            if rng.random() < 0.2:
                name += " 第{}版".format(rng.randint(1, 9))
            name += rng.choice(EXTENSIONS)
        if name not in taken:
            taken.add(name)
            return name


def wrapped_base64(data):
    return base64.encodebytes(data).replace(b"\n", b"\r\n")


def body_part(subtype, text, charset):
    return (f"Content-Type: text/{subtype}; charset=\"{charset}\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n").encode() + wrapped_base64(text.encode(charset))


def attachment_size(rng, low, high):
    if low == high:
        return low
    # log-uniform: mostly small office files, now and then a large scan
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def make_message(rng, index, corpus, when):
    _, (least, most), (low, high), _ = CORPORA[corpus]
    charset = rng.choice(["gbk", "utf-8"])
    taken = set()
    files = []
    for _ in range(rng.randint(least, most)):
        name = file_name(rng, taken, index)
        files.append((name, rng.randbytes(attachment_size(rng, low, high))))

    subject = "{}：{}（第{}号）".format(rng.choice(WORDS), rng.choice(WORDS), index)
    text = "\n".join(line.format(rng.choice(WORDS), len(files)) for line in rng.sample(BODY_LINES, 3))
    html = "<html><body>" + "".join(f"<p>{line}</p>" for line in text.split("\n")) + "</body></html>"
    outer = "=_outer_{:06d}".format(index)
    inner = "=_inner_{:06d}".format(index)
    stamp = when.strftime("%Y%m%d_%H%M%S")
    head = (
        f"Received: from mx1.example by mail.company.example with ESMTPS id {index:06d};\r\n"
        f" {when.strftime('%a, %d %b %Y %H:%M:%S')} +0800\r\n"
        f"From: {join_words(encoded_word(SENDERS[index % len(SENDERS)].split(' <')[0], charset, rng))}"
        f" <{SENDERS[index % len(SENDERS)].split(' <')[1]}\r\n"
        "To: archive@company.example\r\n"
        f"Subject: {join_words(encoded_word(subject, charset, rng))}\r\n"
        f"Date: {when.strftime('%a, %d %b %Y %H:%M:%S')} +0800\r\n"
        f"Message-ID: <{corpus}.{index:06d}@bench.example>\r\n"
        "MIME-Version: 1.0\r\n"
        f"Content-Type: multipart/mixed; boundary=\"{outer}\"\r\n\r\n"
        "This is a multi-part message in MIME format.\r\n"
    ).encode()
    chunks = [head,
              f"--{outer}\r\nContent-Type: multipart/alternative; boundary=\"{inner}\"\r\n\r\n".encode(),
              f"--{inner}\r\n".encode(), body_part("plain", text, charset), f"\r\n--{inner}\r\n".encode(),
              body_part("html", html, charset), f"\r\n--{inner}--\r\n".encode()]
    truth = []
    for name, data in files:
        ext = os.path.splitext(name)[1]
        style, ct_name, cd_name = name_parameters(name, rng)
        chunks.append(f"\r\n--{outer}\r\nContent-Type: {TYPES[ext]};\r\n {ct_name}\r\n"
                      f"Content-Disposition: attachment;\r\n {cd_name}\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n".encode())
        chunks.append(wrapped_base64(data))
        truth.append({"name": name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "style": style})
    chunks.append(f"\r\n--{outer}--\r\n".encode())
    return b"".join(chunks), {"stamp": stamp, "attachments": truth}


def make_corpus(out_dir, corpus):
    count, _, _, seed = CORPORA[corpus]
    rng = random.Random(seed)
    mail_dir = os.path.join(out_dir, corpus, "mail")
    os.makedirs(mail_dir, exist_ok=True)
    start = datetime(2024, 1, 15, 8, 0, 0)
    messages = []
    raw = decoded = 0
    for i in range(1, count + 1):
        # one minute apart: every message has its own receive stamp
        data, truth = make_message(rng, i, corpus, start + timedelta(minutes=i))
        file = f"{i:06d}.eml"
        with open(os.path.join(mail_dir, file), "wb") as f:
            f.write(data)
        truth["file"] = file
        messages.append(truth)
        raw += len(data)
        decoded += sum(a["size"] for a in truth["attachments"])
    with open(os.path.join(out_dir, corpus, "truth.json"), "w", encoding="utf-8") as f:
        json.dump({"corpus": corpus, "raw_bytes": raw, "decoded_bytes": decoded,
                   "largest_message": max(os.path.getsize(os.path.join(mail_dir, m["file"])) for m in messages),
                   "messages": messages}, f, ensure_ascii=False, indent=1)
    print(f"{corpus}: {count} messages, {raw / 1e6:.0f} MB raw, {decoded / 1e6:.0f} MB decoded", file=sys.stderr)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for corpus in sys.argv[2:] or list(CORPORA):
        if corpus not in CORPORA:
            sys.exit(f"unknown corpus {corpus}; one of {', '.join(CORPORA)}")
        make_corpus(sys.argv[1], corpus)


if __name__ == "__main__":
    main()
