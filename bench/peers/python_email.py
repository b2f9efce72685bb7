#!/usr/bin/env python3
"""The Python standard library's answer to attachment extraction: each
message of MAIL_DIR parsed with the email package (compat32), every part with
a file name saved into OUT_DIR/<message file without .eml>/.

    python_email.py MAIL_DIR OUT_DIR
"""
import email
import email.header
import os
import sys


def decoded_name(raw):
    # compat32 undoes RFC 2231 but leaves RFC 2047 words as they came
    if "=?" not in raw:
        return raw
    return str(email.header.make_header(email.header.decode_header(raw)))


def main():
    mail_dir, out_dir = sys.argv[1:3]
    for file in sorted(os.listdir(mail_dir)):
        with open(os.path.join(mail_dir, file), "rb") as f:
            message = email.message_from_binary_file(f)
        target = os.path.join(out_dir, file.removesuffix(".eml"))
        os.makedirs(target, exist_ok=True)
        for part in message.walk():
            name = part.get_filename()
            if not name or part.is_multipart():
                continue
            name = decoded_name(name).replace("/", "_")
            with open(os.path.join(target, name), "wb") as out:
                out.write(part.get_payload(decode=True) or b"")


if __name__ == "__main__":
    main()
