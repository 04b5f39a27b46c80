"""One GET on a connection of its own, for the tests that ask a service for its
pages and pictures: the status and the body."""
import http.client
import urllib.parse


def get(address, path, timeout=30):
    connection = http.client.HTTPConnection(*address, timeout=timeout)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def picture_path(template, name):
    return f"/zb/hf/toutu.php?id={template}&name=" + urllib.parse.quote(name)
