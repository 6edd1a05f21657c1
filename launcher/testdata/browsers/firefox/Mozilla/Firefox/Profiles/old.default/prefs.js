user_pref("network.proxy.http", "old.lan");
user_pref("network.proxy.http_port", 3128);
