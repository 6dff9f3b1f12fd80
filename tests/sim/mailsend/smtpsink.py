#!/usr/bin/python3
"""SMTP server for tests, on 127.0.0.1 and a free port that it prints as its first line.

Every message it accepts becomes a folder N (1, 2, ...) inside --folder, holding the files
from (envelope sender), rcpt (envelope recipients, one a line), subject (decoded, UTF-8),
body (the decoded bytes of the text) and raw (the message as received).
--user/--password: logins are required and only this pair is accepted.
--refuse-rcpt: every recipient is refused.
"""
import argparse
import asyncio
import email
import email.policy
import logging
import os
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Dump:
    def __init__(self, folder, refuse_rcpt):
        self.folder = folder
        self.refuse_rcpt = refuse_rcpt
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_rcpt:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        final = os.path.join(self.folder, str(self.count))
        partial = final + ".part"
        os.mkdir(partial)
        files = {
            "from": envelope.mail_from.encode(),
            "rcpt": "".join(r + "\n" for r in envelope.rcpt_tos).encode(),
            "subject": str(message["subject"]).encode(),
            "body": message.get_payload(decode=True) or b"",
            "raw": envelope.content,
        }
        for name, content in files.items():
            with open(os.path.join(partial, name), "wb") as out:
                out.write(content)
        os.rename(partial, final)
        return "250 Message accepted"


def main():
    # aiosmtpd warns about logins without TLS, which is what a loopback test wants.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse-rcpt", action="store_true")
    args = parser.parse_args()
    handler = Dump(args.folder, args.refuse_rcpt)

    def authenticate(server, session, envelope, mechanism, data):
        if (isinstance(data, LoginPassword) and data.login == args.user.encode()
                and data.password == args.password.encode()):
            return AuthResult(success=True)
        # handled=False, or aiosmtpd never answers a refused login.
        return AuthResult(success=False, handled=False)

    options = {"decode_data": False}
    if args.user is not None:
        options.update(authenticator=authenticate, auth_required=True, auth_require_tls=False)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
